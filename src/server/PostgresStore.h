#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/Store.h"

struct pg_conn;

// The server's PostgreSQL store, shared by every instance of a deployment. Each instance keeps a
// small pool of connections; every statement is sent with its values as separate parameters.
// A lost connection is dropped from the pool and the call throws StoreUnavailable; the next call
// connects afresh, so an instance serves again as soon as the database is back.
namespace veluna::server {

class PostgresStore : public Store {
public:
    // Every wait on the database (for a free connection, a connection, a statement's answer) ends
    // after about `timeoutMs` with StoreUnavailable; reading the whole catalogue may take a minute.
    explicit PostgresStore(std::string uri, std::size_t poolSize = 8, long timeoutMs = 5000);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    // Connects and creates the tables that are missing (one instance at a time).
    Expected<void> open();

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

    bool shared() const override { return true; }

    class Lease;

private:
    pg_conn* acquire();
    void release(pg_conn* conn);

    std::string _uri;
    std::size_t _poolSize;
    long _timeoutMs;
    std::mutex _mutex;
    std::condition_variable _freed;
    std::vector<pg_conn*> _idle;
    std::size_t _open = 0; // connections in use or idle
};

} // namespace veluna::server
