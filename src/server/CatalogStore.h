#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalog/CatalogTypes.h"
#include "server/MetricsSignature.h"
#include "server/Store.h"

struct sqlite3;

// The server's SQLite store, for one instance: catalogue (brands, shades, featured collections,
// share texts), users by GUID, uploads and usage reports. Every statement is prepared with bound
// parameters. Calls are serialised by one mutex, so the store may be shared by the HTTP worker
// threads.
namespace veluna::server {

class CatalogStore : public Store {
public:
    CatalogStore() = default;
    ~CatalogStore() override;
    CatalogStore(const CatalogStore&) = delete;
    CatalogStore& operator=(const CatalogStore&) = delete;

    // Opens (creating if needed) the database and its tables.
    Expected<void> open(const std::string& path);

    bool catalogueEmpty() override;
    Expected<void> seedIfEmpty(const catalog::CatalogData& data) override;
    Expected<void> writeCatalogue(const catalog::CatalogData& data) override;
    Expected<void> replaceShades(const std::vector<catalog::CatalogShade>& shades) override;
    catalog::CatalogData readCatalogue() override;
    std::optional<std::int64_t> catalogueVersion() override;

    std::optional<std::int64_t> userIdFor(const std::string& guid,
                                          const std::string& appId) override;
    bool userHasGuid(std::int64_t userId, const std::string& guid) override;

    bool storeUpload(const UploadRecord& upload) override;
    bool uploadExists(const std::string& fileName) override;
    Expected<std::vector<std::string>> uploadNames() override;

    using Store::storeReport;
    ReportOutcome storeReport(const MetricsReport& report, std::size_t quota,
                              ReportQuota kind) override;
    std::int64_t droppedReports() override;
    std::vector<StoredReport> reports() override;

    bool shared() const override { return false; }

private:
    Expected<void> exec(const char* sql);
    // Runs `work` in one immediate transaction: committed when it succeeds, else rolled back.
    Expected<void> inTransaction(const std::function<Expected<void>()>& work);
    Expected<void> writeCatalogueLocked(const catalog::CatalogData& data);
    Expected<void> bumpVersionLocked();
    Expected<void> writeShadesLocked(const std::vector<catalog::CatalogShade>& shades,
                                     const std::vector<std::string>& brands);

    sqlite3* _db = nullptr;
    std::mutex _mutex;
};

} // namespace veluna::server
