#include "server/VelunaServer.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <openssl/rand.h>
#include <pugixml.hpp>

#include "server/JpegCheck.h"
#include "tools/seedcatalog/CatalogPictures.h"
#include "tools/seedcatalog/SeedCatalog.h"

namespace veluna::server {

namespace {

constexpr std::size_t MAX_METRICS_VALUE = 2048;
constexpr std::size_t PICTURE_CACHE_ENTRIES = 4096;
constexpr const char* UPLOAD_METHOD = "krx.user.uploadImages";
constexpr const char* UPLOAD_PATH = "/services/Rest_VS/index.php";
// How long an upload waits for a decode slot before it is turned away.
constexpr auto DECODE_WAIT = std::chrono::seconds(10);

void sendText(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

// Text that is not UTF-8 (a catalogue written before imports checked it) comes out as U+FFFD
// rather than failing the answer.
void sendJson(httplib::Response& res, const nlohmann::json& j) {
    res.set_content(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

std::string xmlText(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

// An empty `why` means success. The HTTP status is not touched in either case: the app learns of a
// failure from the stat attribute and its message.
void sendUploadReply(httplib::Response& res, const std::string& fileUrl, const std::string& why) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto rsp = doc.append_child("rsp");
    if (why.empty()) {
        rsp.append_attribute("stat") = "ok";
        rsp.append_child("file").text() = fileUrl.c_str();
    } else {
        rsp.append_attribute("stat") = "fail";
        rsp.append_child("err").append_attribute("msg") = why.c_str();
    }
    res.set_content(xmlText(doc), "text/xml; charset=utf-8");
}

// A missing parameter and an empty one look the same to the caller.
std::string firstParam(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

// The whole string must be a number: for "12a" parsing stops before the end and the result is
// false. `out` may have been changed even then, so use it only after true.
bool isDecimal(const std::string& s, std::int64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string randomName() {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) return {};
    static const char* digits = "0123456789abcdef";
    std::string name;
    for (unsigned char c : raw) {
        name += digits[c >> 4];
        name += digits[c & 15];
    }
    return name + ".jpg";
}

// Writes `bytes` to a new file and flushes it to the disk; false (and no file) on any failure.
bool writeSynced(const std::filesystem::path& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return ok;
}

// Flushes a directory's entries (a rename into it) to the disk.
bool syncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The startup sweep deletes by this test, so it must match nothing but names that randomName()
// makes.
bool isUploadName(const std::string& name) {
    static const std::regex pattern("[0-9a-f]{32}\\.jpg");
    return std::regex_match(name, pattern);
}

} // namespace

VelunaServer::VelunaServer(ServerOptions options)
    : _options(std::move(options)),
      _decodeSlots(std::make_unique<std::counting_semaphore<>>(std::max(1, _options.decodeSlots))),
      _metricsLimit(_options.metricsPerSecond, _options.metricsBurst) {}

// Threads that are still joinable when destroyed would end the process, so the destructor stops
// and joins them. After an explicit stop() there is nothing left to join.
VelunaServer::~VelunaServer() { stop(); }

bool VelunaServer::parseAddress(const std::string& text, std::string& host, int& port) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    std::string p = text.substr(colon + 1);
    auto r = std::from_chars(p.data(), p.data() + p.size(), port);
    return !p.empty() && r.ec == std::errc() && r.ptr == p.data() + p.size() && port >= 0 &&
           port <= 65535;
}

std::string VelunaServer::serviceNames(unsigned s) {
    std::string out;
    for (auto [bit, name] : {std::pair{CATALOG, "catalog"}, {API, "api"}, {METRICS, "metrics"}})
        if (s & bit) out += (out.empty() ? "" : ",") + std::string(name);
    return out;
}

int VelunaServer::port(Service service) const {
    for (const Listener& l : _listeners)
        if (l.services & service) return l.port;
    return 0;
}

// The result ends in a slash, so callers append relative paths directly. Without a public URL it
// contains the listener's port, so it must be called after binding.
std::string VelunaServer::baseFor(const Listener& l) const {
    if (!_options.publicUrl.empty()) {
        std::string b = _options.publicUrl;
        return b.back() == '/' ? b : b + "/";
    }
    return "http://" + l.host + ":" + std::to_string(l.port) + "/";
}

Expected<void> VelunaServer::open() {
    Expected<std::unique_ptr<Store>> opened = openStore(_options.dbPath, _options.dbTimeoutMs);
    if (!opened) return Unexpected(opened.error());
    _store = std::move(*opened);
    try {
        // Instances starting at once seed the catalogue once: the check is repeated under the
        // store's lock.
        if (_store->catalogueEmpty()) {
            if (Expected<void> seeded = _store->seedIfEmpty(catalog::SeedCatalog::generate());
                !seeded)
                return Unexpected("cannot seed the catalogue: " + seeded.error());
        }
        std::optional<std::int64_t> version = _store->catalogueVersion();
        if (!version) {
            return Unexpected("cannot read the catalogue version from " +
                              redactedDb(_options.dbPath));
        }
        _catalogVersion = *version;
        _catalog = std::make_shared<ShadeCatalog>(_store->readCatalogue());
    } catch (const StoreUnavailable& e) {
        return Unexpected(e.what());
    }
    std::error_code ec;
    std::filesystem::create_directories(_options.uploadsDir, ec);
    if (ec) {
        return Unexpected("cannot create the uploads folder " + _options.uploadsDir + ": " +
                          ec.message());
    }
    sweepUploads();

    // Group the services by the address that serves them.
    std::vector<std::pair<std::string, unsigned>> wanted;
    auto want = [&](const std::string& addr, unsigned service) {
        for (auto& w : wanted) {
            if (w.first == addr && !addr.ends_with(":0")) {
                w.second |= service;
                return;
            }
        }
        wanted.emplace_back(addr, service);
    };
    unsigned rest = CATALOG | API | METRICS;
    for (auto [addr, service] : {std::pair{&_options.catalogListen, CATALOG},
                                 {&_options.apiListen, API},
                                 {&_options.metricsListen, METRICS}}) {
        if (!addr->empty()) {
            want(*addr, service);
            rest &= ~static_cast<unsigned>(service);
        }
    }
    if (rest != 0) want(_options.listen, rest);
    for (const auto& [addr, services] : wanted) {
        Listener l;
        l.services = services;
        if (!parseAddress(addr, l.host, l.port))
            return Unexpected("malformed listening address " + addr + " (expected HOST:PORT)");
        GuardedServer::Limits limits;
        limits.workers = std::max(1, _options.threads);
        limits.reserveWorkers = std::max(0, _options.reserveWorkers);
        limits.maxClientConnections = std::max(1, _options.maxClientConnections);
        limits.headerTimeoutMs = _options.headerTimeoutMs;
        limits.requestTimeoutMs = _options.requestTimeoutMs;
        limits.replyTimeoutMs = _options.replyTimeoutMs;
        limits.minReplyBytesPerSecond = _options.minReplyBytesPerSecond;
        auto server = std::make_unique<GuardedServer>(limits);
        server->set_payload_max_length(std::max(_options.maxUploadBytes, _options.maxGatewayBytes));
        server->set_keep_alive_max_count(1000);
        server->set_tcp_nodelay(true); // replies go out in two writes; do not wait for ACKs
        server->set_read_timeout(10, 0);
        server->set_write_timeout(10, 0);
        if (l.port == 0) {
            l.port = server->bindToAnyPort(l.host);
            if (l.port <= 0) return Unexpected("cannot listen on " + addr);
        } else if (!server->bindTo(l.host, l.port)) {
            return Unexpected("cannot listen on " + addr);
        }
        _listeners.push_back(l);
        _servers.push_back(std::move(server));
    }
    for (std::size_t i = 0; i < _servers.size(); ++i)
        route(*_servers[i], _listeners[i].services, baseFor(_listeners[i]));
    return {};
}

bool VelunaServer::checkCatalogue() {
    std::lock_guard reload(_reloadMutex);
    try {
        std::optional<std::int64_t> version = _store->catalogueVersion();
        if (version && *version != _catalogVersion) {
            auto fresh = std::make_shared<const ShadeCatalog>(_store->readCatalogue());
            {
                std::lock_guard lock(_catalogMutex);
                _catalog = std::move(fresh);
                _catalogVersion = *version;
            }
            std::lock_guard lock(_pictureMutex);
            _pictureCache.clear();
        }
        return version.has_value();
    } catch (const StoreUnavailable&) {
        // The database is away or hangs: keep answering from the catalogue already loaded.
        return false;
    }
}

void VelunaServer::watchCatalogue() {
    std::unique_lock lock(_watchMutex);
    while (!_watchStopping) {
        _watchWake.wait_for(lock, std::chrono::milliseconds(_options.catalogCheckMs));
        if (_watchStopping) break;
        lock.unlock();
        checkCatalogue();
        lock.lock();
    }
}

std::shared_ptr<const ShadeCatalog> VelunaServer::catalog() {
    if (_options.catalogCheckMs <= 0) checkCatalogue();
    std::lock_guard lock(_catalogMutex);
    return _catalog;
}

void VelunaServer::sweepUploads() {
    std::vector<std::string> recorded;
    try {
        Expected<std::vector<std::string>> names = _store->uploadNames();
        if (!names) return; // without the list nothing can be told apart: keep every file
        recorded = std::move(*names);
    } catch (const StoreUnavailable&) {
        return;
    }
    // Another instance on the same folder may be between writing an upload and recording it.
    const auto oldest = std::filesystem::file_time_type::clock::now() -
                        std::chrono::seconds(_options.sharedOrphanAgeSeconds);
    std::set<std::string> known(recorded.begin(), recorded.end());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(_options.uploadsDir, ec)) {
        std::string name = entry.path().filename().string();
        // Only files this server names: a .part never finished, a picture never recorded.
        bool part = name.ends_with(".part") && isUploadName(name.substr(0, name.size() - 5));
        bool orphan = isUploadName(name) && !known.contains(name);
        bool settled = !_store->shared() || entry.last_write_time(ec) < oldest;
        if ((part || orphan) && settled && entry.is_regular_file(ec)) {
            std::error_code rm;
            std::filesystem::remove(entry.path(), rm);
        }
    }
}

void VelunaServer::start() {
    for (auto& s : _servers) {
        GuardedServer* server = s.get();
        _threads.emplace_back([server] { server->listen_after_bind(); });
    }
    for (auto& s : _servers)
        while (!s->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (_options.catalogCheckMs > 0 && !_watcher.joinable()) {
        _watchStopping = false;
        _watcher = std::thread([this] { watchCatalogue(); });
    }
}

void VelunaServer::stop() {
    {
        std::lock_guard lock(_watchMutex);
        _watchStopping = true;
    }
    _watchWake.notify_all();
    if (_watcher.joinable()) _watcher.join();
    for (auto& s : _servers) s->stop();
    for (auto& t : _threads)
        if (t.joinable()) t.join();
    _threads.clear();
}

std::shared_ptr<const VelunaServer::Picture> VelunaServer::picture(const std::string& name) {
    {
        std::lock_guard lock(_pictureMutex);
        auto it = _pictureCache.find(name);
        if (it != _pictureCache.end()) return it->second;
    }
    std::shared_ptr<const ShadeCatalog> current = catalog();
    std::optional<ShadeCatalog::Picture> picture = current->picture(name);
    if (!picture) return nullptr;
    std::vector<std::uint8_t> bytes;
    auto pic = std::make_shared<Picture>();
    if (picture->panel != nullptr) {
        bytes = catalog::CatalogPictures::panelPicture(*picture->panel);
        pic->contentType = "image/jpeg";
    } else {
        bytes = catalog::CatalogPictures::shadePicture(picture->productType, picture->color,
                                                       picture->variant);
        pic->contentType = "image/png";
    }
    pic->bytes.assign(bytes.begin(), bytes.end());
    std::lock_guard lock(_pictureMutex);
    if (_pictureCache.size() >= PICTURE_CACHE_ENTRIES)
        _pictureCache.clear(); // pictures are cheap to redraw; keep the memory bounded
    _pictureCache.emplace(name, pic);
    return pic;
}

void VelunaServer::route(GuardedServer& server, unsigned services, const std::string& base) {
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& e) {
            try {
                std::rethrow_exception(e);
            } catch (const StoreUnavailable&) {
                // Nothing was written; the app's timeouts and alerts take over until the
                // database is back.
                sendText(res, 503, "the database is unavailable\n");
            } catch (...) {
                sendText(res, 500, "internal error\n");
            }
        });
    using Req = const httplib::Request&;
    using Res = httplib::Response&;

    if (services & CATALOG) {
        _gateways.push_back(
            std::make_unique<RemotingGateway>([this] { return catalog(); }, *_store, base));
        const RemotingGateway* gateway = _gateways.back().get();
        server.Post(
            "/amfphp/gateway.php",
            [this, gateway](Req req, Res res) { serveGateway(*gateway, req, res); });
        server.Get(
            "/api/get_filter_brands.php", [this](Req, Res res) { serveBrands(res); });
        server.Get(
            "/api/get_featured_scroller.php", [this](Req, Res res) { serveFeaturedNames(res); });
        server.Get(
            "/api/get_featured_panels.php",
            [this, base](Req req, Res res) { serveFeaturedPanels(req, res, base); });
        server.Get(
            "/api/get_email_body_android.php", [this](Req, Res res) { serveShareTexts(res); });
        server.Get(R"(/catalog/([A-Za-z0-9_.\-]{1,128}))",
                   [this](Req req, Res res) { serveCatalogPicture(req, res); });
    }

    if (services & API) {
        // A body over the transport limit is refused before any handler runs; the app still
        // gets the upload's reply format.
        server.set_error_handler(httplib::Server::HandlerWithResponse([](Req req, Res res) {
            if (req.path == UPLOAD_PATH && res.status == 413) {
                res.status = 200;
                sendUploadReply(res, "", "the image is too large");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }));
        server.Post(
            UPLOAD_PATH, [this, base](Req req, Res res) { serveUpload(req, res, base); });
        server.Get(R"(/uploads/([0-9a-f]{32}\.jpg))",
                   [this](Req req, Res res) { serveUploadedPicture(req, res); });
    }

    if (services & METRICS)
        server.Get("/kestrin/", [this](Req req, Res res) { serveReport(req, res); });
}

void VelunaServer::serveGateway(const RemotingGateway& gateway, const httplib::Request& req,
                                httplib::Response& res) {
    if (req.body.size() > _options.maxGatewayBytes) {
        sendText(res, 413, "request too large\n");
        return;
    }
    RemotingGateway::Reply reply =
        gateway.handle(reinterpret_cast<const std::uint8_t*>(req.body.data()), req.body.size());
    std::string body(reply.body.begin(), reply.body.end());
    if (!reply.ok) {
        sendText(res, 400, body + "\n");
        return;
    }
    res.set_content(body, "application/x-amf");
}

void VelunaServer::serveBrands(httplib::Response& res) {
    sendJson(res, {{"brands", catalog()->data().brands}});
}

void VelunaServer::serveFeaturedNames(httplib::Response& res) {
    nlohmann::json names = nlohmann::json::array();
    std::shared_ptr<const ShadeCatalog> current = catalog();
    for (const auto& c : current->data().featured)
        if (c.name != "Default") names.push_back(c.name);
    sendJson(res, {{"featured", names}});
}

void VelunaServer::serveFeaturedPanels(const httplib::Request& req, httplib::Response& res,
                                       const std::string& base) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto root = doc.append_child("featured");
    std::string name = firstParam(req, "featured");
    root.append_attribute("name") = name.c_str();
    std::shared_ptr<const ShadeCatalog> current = catalog();
    if (const catalog::FeaturedCollection* c = current->collection(name)) {
        for (const catalog::FeaturedPanel& p : c->panels) {
            auto panel = root.append_child("panel");
            std::string file = p.file.rfind("catalog/", 0) == 0 ? base + p.file : p.file;
            panel.append_attribute("file") = file.c_str();
            panel.append_attribute("makeupArea") = p.makeupArea.c_str();
            panel.append_attribute("company") = p.company.c_str();
            panel.append_attribute("hex") = p.hex.c_str();
            panel.append_attribute("current") = p.current.c_str();
            panel.append_attribute("types") = p.types;
        }
    }
    res.set_content(xmlText(doc), "text/xml; charset=utf-8");
}

void VelunaServer::serveShareTexts(httplib::Response& res) {
    std::shared_ptr<const ShadeCatalog> current = catalog();
    const catalog::ShareTexts& t = current->data().shareTexts;
    sendJson(res, {{"email_subject", t.emailSubject},
                   {"email_body", t.emailBody},
                   {"facebook_message", t.facebookMessage}});
}

void VelunaServer::serveCatalogPicture(const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<const Picture> pic = picture(req.matches[1].str());
    if (!pic) {
        sendText(res, 404, "no such picture\n");
        return;
    }
    res.set_header("Cache-Control", "public, max-age=86400");
    res.set_content(pic->bytes, pic->contentType);
}

void VelunaServer::serveUpload(const httplib::Request& req, httplib::Response& res,
                               const std::string& base) {
    std::int64_t userId = 0;
    std::string imageType = firstParam(req, "imageType");
    std::string guid = firstParam(req, "guid");
    std::string appId = firstParam(req, "appID");
    std::string parent = firstParam(req, "parentImgID");
    if (firstParam(req, "method") != UPLOAD_METHOD) {
        sendUploadReply(res, "", "unknown method");
        return;
    }
    if ((imageType != "user_scout" && imageType != "user_share") ||
        firstParam(req, "fileType") != "jpg" || !isDecimal(firstParam(req, "userID"), userId) ||
        guid.size() > 128 || appId.size() > 32 || parent.size() > 32) {
        sendUploadReply(res, "", "bad parameters");
        return;
    }
    // A picture is kept only for the installation that owns the user id.
    if (!_store->userHasGuid(userId, guid)) {
        sendUploadReply(res, "", "the user id does not belong to this installation");
        return;
    }
    if (req.body.empty() || req.body.size() > _options.maxUploadBytes) {
        sendUploadReply(res, "", "the image is empty or too large");
        return;
    }
    // Decoding is the costly step: a few at a time, so that uploads cannot take every
    // core from the gateway.
    if (!_decodeSlots->try_acquire_for(DECODE_WAIT)) {
        sendUploadReply(res, "", "the server is busy; try again later");
        return;
    }
    std::string problem = JpegCheck::problem(req.body);
    _decodeSlots->release();
    if (!problem.empty()) {
        sendUploadReply(res, "", "the body is not an acceptable JPEG image: " + problem);
        return;
    }
    std::string name = randomName();
    std::filesystem::path dir(_options.uploadsDir);
    std::filesystem::path tmp = dir / (name + ".part");
    {
        // On the disk before it is acknowledged; what a crash leaves half-done is swept
        // at the next start.
        std::error_code ec;
        if (name.empty() || !writeSynced(tmp, req.body) ||
            (std::filesystem::rename(tmp, dir / name, ec), ec) || !syncDirectory(dir)) {
            std::filesystem::remove(tmp, ec);
            std::filesystem::remove(dir / name, ec);
            sendUploadReply(res, "", "the image could not be stored");
            return;
        }
    }
    UploadRecord rec{
        name, userId, guid, imageType, appId, parent, static_cast<std::int64_t>(req.body.size())};
    bool recorded = false;
    try {
        recorded = _store->storeUpload(rec);
    } catch (const StoreUnavailable& e) {
        // Not acknowledged. A record that may have been committed just before the
        // connection broke keeps its file; if it was not, the file is an orphan that a
        // later start sweeps.
        if (e.outcome() == StoreUnavailable::Outcome::NotCarriedOut) {
            std::error_code ec;
            std::filesystem::remove(dir / name, ec);
        }
        throw;
    }
    if (!recorded) {
        std::error_code ec;
        std::filesystem::remove(dir / name, ec);
        sendUploadReply(res, "", "the image could not be recorded");
        return;
    }
    sendUploadReply(res, base + "uploads/" + name, "");
}

void VelunaServer::serveUploadedPicture(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1].str();
    std::ifstream in(std::filesystem::path(_options.uploadsDir) / name, std::ios::binary);
    if (!_store->uploadExists(name) || !in) {
        sendText(res, 404, "no such upload\n");
        return;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(bytes, "image/jpeg");
}

void VelunaServer::serveReport(const httplib::Request& req, httplib::Response& res) {
    if (!_metricsLimit.allow(req.remote_addr)) {
        res.set_header("Retry-After", "1");
        sendText(res, 429, "too many reports\n");
        return;
    }
    MetricsReport report;
    for (std::size_t i = 0; i < MetricsReport::COUNT; ++i) {
        if (req.has_param(MetricsReport::NAMES[i])) {
            report.values[i] = req.get_param_value(MetricsReport::NAMES[i]);
            if (report.values[i]->size() > MAX_METRICS_VALUE) {
                sendText(res, 400, "value too long\n");
                return;
            }
        }
    }
    if (req.has_param("api_sig")) report.apiSig = req.get_param_value("api_sig").substr(0, 64);
    report.verified = MetricsSignature::verify(_options.metricsSecret, report);
    // The shipped app signs with the empty secret, so anyone can: only a deployment's own secret
    // earns a report the verified quota.
    bool trusted = report.verified && !_options.metricsSecret.empty();
    auto outcome = trusted ? _store->storeReport(report, _options.maxVerifiedReports,
                                                 Store::ReportQuota::Verified)
                           : _store->storeReport(report, _options.maxUnverifiedReports,
                                                 Store::ReportQuota::Unverified);
    if (outcome == Store::ReportOutcome::Failed) {
        sendText(res, 500, "the report could not be stored\n");
        return;
    }
    sendJson(res,
             {{"stored", outcome == Store::ReportOutcome::Stored}, {"verified", report.verified}});
}

} // namespace veluna::server
