#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/CatalogTypes.h"
#include "platform/core/Expected.h"
#include "server/MetricsSignature.h"

// What the server keeps: the catalogue (brands, shades, featured collections, share texts), users
// by GUID, the uploads' records and the usage reports. Two implementations answer alike: an
// embedded SQLite file for one instance, and a PostgreSQL database that several instances share.
// Every write is one transaction: what a call reports as done is in the database, and a call that
// fails leaves nothing half-written.
namespace veluna::server {

struct UploadRecord {
    std::string fileName;
    std::int64_t userId = 0;
    std::string guid;
    std::string imageType;
    std::string appId;
    std::string parentImageId;
    std::int64_t size = 0;
};

struct StoredReport {
    std::int64_t id = 0;
    std::string receivedAt;
    MetricsReport report;
};

// Thrown by a store whose database cannot be reached (a lost connection, a server that is down);
// the request fails as a whole and the store reconnects on a later call.
class StoreUnavailable : public std::runtime_error {
public:
    // A connection that breaks after a statement was sent leaves unknown whether it was
    // carried out (committed just before the break); one that could not be made did nothing.
    enum class Outcome { NotCarriedOut, Unknown };
    explicit StoreUnavailable(const std::string& what, Outcome outcome = Outcome::Unknown)
        : std::runtime_error(what), _outcome(outcome) {}
    Outcome outcome() const { return _outcome; }

private:
    Outcome _outcome;
};

class Store {
public:
    virtual ~Store() = default;

    // True when the catalogue has no shades and no brands (a new database).
    virtual bool catalogueEmpty() = 0;
    // Writes `data` when the catalogue is still empty, checking and writing under one lock, so
    // that instances starting at once seed it once. Succeeds when it is seeded (by this call or
    // before).
    virtual Expected<void> seedIfEmpty(const catalog::CatalogData& data) = 0;
    // Writes a whole catalogue (brands, shades, featured collections, share texts) in one
    // transaction, replacing what was there.
    virtual Expected<void> writeCatalogue(const catalog::CatalogData& data) = 0;
    // Replaces shades and brands (brands are those the shades name, alphabetically), keeping the
    // featured collections and share texts; all or nothing.
    virtual Expected<void> replaceShades(const std::vector<catalog::CatalogShade>& shades) = 0;
    virtual catalog::CatalogData readCatalogue() = 0;
    // Goes up with every catalogue write; instances compare it to learn that theirs is stale.
    // None on a database error.
    virtual std::optional<std::int64_t> catalogueVersion() = 0;

    // The id of that GUID, registering it on first sight; none on a database error.
    virtual std::optional<std::int64_t> userIdFor(const std::string& guid,
                                                  const std::string& appId) = 0;
    // Whether `userId` is the id registered for `guid`.
    virtual bool userHasGuid(std::int64_t userId, const std::string& guid) = 0;

    virtual bool storeUpload(const UploadRecord& upload) = 0;
    virtual bool uploadExists(const std::string& fileName) = 0;
    // The file names of every recorded upload; an error on a database error.
    virtual Expected<std::vector<std::string>> uploadNames() = 0;

    enum class ReportOutcome { Stored, OverQuota, Failed };
    // The quota a report counts against. Each is one counter in the database, shared by every
    // instance.
    enum class ReportQuota { Unverified, Verified };
    // Stores a report while fewer than `quota` reports of its kind `kind` are stored (reports
    // over the quota are counted, not kept).
    virtual ReportOutcome storeReport(const MetricsReport& report, std::size_t quota,
                                      ReportQuota kind) = 0;
    // An unverified report within `unverifiedQuota`, a verified one always.
    ReportOutcome storeReport(const MetricsReport& report, std::size_t unverifiedQuota) {
        return report.verified ? storeReport(report, SIZE_MAX, ReportQuota::Verified)
                               : storeReport(report, unverifiedQuota, ReportQuota::Unverified);
    }
    bool storeReport(const MetricsReport& report) {
        return storeReport(report, SIZE_MAX) == ReportOutcome::Stored;
    }
    // Reports turned away by either quota, over the database's life.
    virtual std::int64_t droppedReports() = 0;
    virtual std::vector<StoredReport> reports() = 0;

    // Whether other instances may use the same database (and so the same uploads folder).
    virtual bool shared() const = 0;
};

// True when `db` names a PostgreSQL database ("postgresql://" or "postgres://" URI).
bool isPostgresUri(const std::string& db);
// `db` without the password of a URI, for messages.
std::string redactedDb(const std::string& db);
// Opens the store `db` names (a file path: SQLite; a URI: PostgreSQL), creating its tables. Every
// wait on a PostgreSQL database ends after about `timeoutMs` (the call throws StoreUnavailable).
Expected<std::unique_ptr<Store>> openStore(const std::string& db, long timeoutMs = 5000);

} // namespace veluna::server
