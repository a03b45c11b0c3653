#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalog/CatalogTypes.h"
#include "server/MetricsSignature.h"

struct sqlite3;

// The server's SQLite store: catalogue (brands, shades, featured collections, share texts), users
// by GUID, uploads and usage reports. Every statement is prepared with bound parameters. Calls are
// serialised by one mutex, so the store may be shared by the HTTP worker threads.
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

class CatalogStore {
public:
    CatalogStore() = default;
    ~CatalogStore();
    CatalogStore(const CatalogStore&) = delete;
    CatalogStore& operator=(const CatalogStore&) = delete;

    // Opens (creating if needed) the database and its tables.
    bool open(const std::string& path, std::string& error);

    // True when the catalogue has no shades and no brands (a new database).
    bool catalogueEmpty();
    // Writes a whole catalogue (brands, shades, featured collections, share texts) in one
    // transaction, replacing what was there.
    bool writeCatalogue(const catalog::CatalogData& data, std::string& error);
    // Replaces shades and brands (brands are those the shades name, alphabetically), keeping the
    // featured collections and share texts; all or nothing.
    bool replaceShades(const std::vector<catalog::CatalogShade>& shades, std::string& error);
    catalog::CatalogData readCatalogue();

    // The id of that GUID, registering it on first sight; none on a database error.
    std::optional<std::int64_t> userIdFor(const std::string& guid, const std::string& appId);

    // Whether `userId` is the id registered for `guid`.
    bool userHasGuid(std::int64_t userId, const std::string& guid);

    bool storeUpload(const UploadRecord& upload);
    bool uploadExists(const std::string& fileName);
    // The file names of every recorded upload; none on a database error (`ok` false).
    std::vector<std::string> uploadNames(bool& ok);

    enum class ReportOutcome { Stored, OverQuota, Failed };
    // Stores a report; an unverified one only while fewer than `unverifiedQuota` unverified
    // reports are stored (reports over the quota are counted, not kept).
    ReportOutcome storeReport(const MetricsReport& report, std::size_t unverifiedQuota);
    bool storeReport(const MetricsReport& report) {
        return storeReport(report, SIZE_MAX) == ReportOutcome::Stored;
    }
    // Unverified reports turned away by the quota, over the database's life.
    std::int64_t droppedReports();
    std::vector<StoredReport> reports();

private:
    bool exec(const char* sql, std::string& error);
    bool writeShadesLocked(const std::vector<catalog::CatalogShade>& shades,
                           const std::vector<std::string>& brands, std::string& error);

    sqlite3* _db = nullptr;
    std::mutex _mutex;
    std::int64_t _unverified = -1; // stored unverified reports; -1 until counted
};

} // namespace veluna::server
