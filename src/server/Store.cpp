#include "server/Store.h"

#include "server/CatalogStore.h"
#include "server/PostgresStore.h"

namespace veluna::server {

bool isPostgresUri(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::string redactedDb(const std::string& db) {
    if (!isPostgresUri(db)) return db;
    std::string out = db;
    // user:password@ in the authority
    std::size_t start = out.find("://") + 3;
    std::size_t end = out.find_first_of("/?", start);
    std::size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
    if (at != std::string::npos && at >= start) {
        std::size_t colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) out.replace(colon, at - colon, ":***");
    }
    // password=... among the query parameters
    std::size_t q = out.find('?');
    for (std::size_t p = q; p != std::string::npos; p = out.find('&', p + 1)) {
        if (out.compare(p + 1, 9, "password=") == 0) {
            std::size_t v = p + 10;
            std::size_t e = out.find('&', v);
            out.replace(v, (e == std::string::npos ? out.size() : e) - v, "***");
        }
    }
    return out;
}

Expected<std::unique_ptr<Store>> openStore(const std::string& db, long timeoutMs) {
    if (isPostgresUri(db)) {
        auto store = std::make_unique<PostgresStore>(db, 8, timeoutMs);
        if (Expected<void> opened = store->open(); !opened) return Unexpected(opened.error());
        return std::unique_ptr<Store>(std::move(store));
    }
    auto store = std::make_unique<CatalogStore>();
    if (Expected<void> opened = store->open(db); !opened) return Unexpected(opened.error());
    return std::unique_ptr<Store>(std::move(store));
}

} // namespace veluna::server
