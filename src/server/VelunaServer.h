#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/GuardedServer.h"
#include "server/RateLimiter.h"
#include "server/RemotingGateway.h"
#include "server/ShadeCatalog.h"
#include "server/Store.h"

// The three outside servers of the app in one process: the catalogue web server (remoting gateway
// at /amfphp/gateway.php, the /api/ endpoints and the catalog/ pictures), the API server (uploads
// at /services/Rest_VS/index.php) and the metrics server (/kestrin/). By default all three share
// one listening address; each can be given its own.
namespace veluna::server {

struct ServerOptions {
    std::string listen = "127.0.0.1:8080";
    std::string catalogListen; // empty: served on `listen`
    std::string apiListen;
    std::string metricsListen;
    // A file path (SQLite) or a postgresql:// URI.
    std::string dbPath = "veluna-server.sqlite";
    std::string uploadsDir = "veluna-uploads";
    std::string metricsSecret; // empty, as the shipped app signs
    std::string publicUrl;     // base of handed-out addresses; empty: the listening address
    std::size_t maxUploadBytes = 4u << 20;
    std::size_t maxGatewayBytes = 64u << 10;
    int threads = 64; // one per open keep-alive connection; idle ones only wait on their socket
    // Slow clients: a request's headers must arrive within headerTimeoutMs and the whole request
    // within requestTimeoutMs; a reply must be read within replyTimeoutMs plus its size at
    // minReplyBytesPerSecond (replies to requests sent ahead of reading count as one); one client
    // address keeps at most maxClientConnections slow requests (the oldest beyond are cut) and
    // may start that many within a second; reserveWorkers workers beyond `threads` serve normal
    // calls while slow ones wait.
    long headerTimeoutMs = 10000;
    long requestTimeoutMs = 60000;
    long replyTimeoutMs = 20000;
    long minReplyBytesPerSecond = 65536;
    int maxClientConnections = 32;
    int reserveWorkers = 16;
    int decodeSlots = 2; // upload pictures decoded at once; the others wait their turn
    // Unverified usage reports kept at most; further ones are counted and dropped. With the
    // empty secret anyone can sign, so signed reports count as unverified then; with a
    // deployment's own secret, verified reports have their own quota, maxVerifiedReports.
    std::size_t maxUnverifiedReports = 100000;
    std::size_t maxVerifiedReports = 1000000;
    double metricsPerSecond = 20; // usage reports per client address, after a burst of
    double metricsBurst = 100;
    // How often the catalogue version in the database is compared with the one served, on a
    // thread of its own, so that catalogue calls never wait on the database; 0: on every
    // catalogue call, by the call.
    long catalogCheckMs = 1000;
    // Every wait on a PostgreSQL database (a free connection, connecting, a statement's answer)
    // ends after about this long; the call answers 503.
    long dbTimeoutMs = 5000;
    // Orphaned upload files are removed at start only once they are this old when other
    // instances may share the folder (their uploads are written before they are recorded).
    long sharedOrphanAgeSeconds = 600;
};

class VelunaServer {
public:
    enum Service : unsigned { CATALOG = 1, API = 2, METRICS = 4 };

    struct Listener {
        unsigned services = 0;
        std::string host;
        int port = 0;
    };

    explicit VelunaServer(ServerOptions options);
    ~VelunaServer();
    VelunaServer(const VelunaServer&) = delete;
    VelunaServer& operator=(const VelunaServer&) = delete;

    // Opens (and on first use seeds) the database, loads the catalogue and binds every listener;
    // port 0 picks a free port. Serving starts with start().
    Expected<void> open();
    // Serves on background threads until stop().
    void start();
    void stop();

    const std::vector<Listener>& listeners() const { return _listeners; }
    // The port that serves that service.
    int port(Service service) const;

    static std::string serviceNames(unsigned services);
    // "host:port" into its parts; false when malformed.
    static bool parseAddress(const std::string& text, std::string& host, int& port);

private:
    struct Picture {
        std::string contentType;
        std::string bytes;
    };

    void route(GuardedServer& server, unsigned services, const std::string& base);
    // One handler per endpoint; `base` is the listener's public address, for handed-out ones.
    void serveGateway(const RemotingGateway& gateway, const httplib::Request& req,
                      httplib::Response& res);
    void serveBrands(httplib::Response& res);
    void serveFeaturedNames(httplib::Response& res);
    void serveFeaturedPanels(const httplib::Request& req, httplib::Response& res,
                             const std::string& base);
    void serveShareTexts(httplib::Response& res);
    void serveCatalogPicture(const httplib::Request& req, httplib::Response& res);
    void serveUpload(const httplib::Request& req, httplib::Response& res, const std::string& base);
    void serveUploadedPicture(const httplib::Request& req, httplib::Response& res);
    void serveReport(const httplib::Request& req, httplib::Response& res);
    std::shared_ptr<const Picture> picture(const std::string& name);
    // The catalogue to answer from: reloaded from the database when its version has moved.
    std::shared_ptr<const ShadeCatalog> catalog();
    // Reloads the catalogue when its version in the database has moved; false when the database
    // could not be asked.
    bool checkCatalogue();
    void watchCatalogue();
    std::string baseFor(const Listener& l) const;
    // Removes upload files that a crash or a lost database left behind: unfinished ".part" files
    // and pictures written but never recorded.
    void sweepUploads();

    ServerOptions _options;
    std::unique_ptr<Store> _store;
    std::mutex _catalogMutex;
    std::shared_ptr<const ShadeCatalog> _catalog;
    std::int64_t _catalogVersion = 0;
    std::mutex _reloadMutex;
    std::mutex _watchMutex;
    std::condition_variable _watchWake;
    bool _watchStopping = false;
    std::thread _watcher;
    std::vector<std::unique_ptr<RemotingGateway>> _gateways;
    std::vector<std::unique_ptr<GuardedServer>> _servers;
    std::vector<Listener> _listeners;
    std::vector<std::thread> _threads;
    std::unique_ptr<std::counting_semaphore<>> _decodeSlots;
    RateLimiter _metricsLimit;
    std::mutex _pictureMutex;
    std::unordered_map<std::string, std::shared_ptr<const Picture>> _pictureCache;
};

} // namespace veluna::server
