/*
 * Handles GET and POST with one function that either answers from `_replaced` or asks the real
 * server and copies its reply back. Gateway posts are decoded into `_calls` before they are
 * forwarded, so a call is on record by the time the app has its answer. Requests arrive on the
 * HTTP library's threads while the test calls replace() and calls(), so `_mutex` guards both
 * containers. The LocalServer is held by reference and must outlive the relay.
 */
#include "GatewayRecorder.h"

#include <httplib.h>

#include <chrono>
#include <cstring>

#include "LocalServer.h"
#include "platform/net/RemotingPacket.h"

namespace flows {

namespace {

// Lists are converted recursively. A kind without a case becomes null rather than being dropped,
// so later arguments keep their positions.
nlohmann::json toJson(const veluna::AmfValue& v) {
    using Kind = veluna::AmfValue::Kind;
    switch (v.kind()) {
    case Kind::Boolean: return v.boolean();
    case Kind::Integer: return v.integer();
    case Kind::Real: return v.number();
    case Kind::Text:
    case Kind::Xml: return v.text();
    case Kind::Array: {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : v.elements()) list.push_back(toJson(e));
        return list;
    }
    default: return nullptr;
    }
}

const char* SERVICE = ".KRDataAccess.";

} // namespace

GatewayRecorder::GatewayRecorder(const LocalServer& server)
    : _server(server), _http(std::make_unique<httplib::Server>()) {
    auto pass = [this](const httplib::Request& req, httplib::Response& res) {
        {
            // The lock ends with this block and is not held during forwarding, so a slow server
            // does not block calls() or other requests.
            std::lock_guard lock(_mutex);
            if (auto it = _replaced.find(req.path); req.method == "GET" && it != _replaced.end()) {
                res.set_content(it->second.first, it->second.second.c_str());
                return;
            }
        }
        if (req.method == "POST" && req.path == "/amfphp/gateway.php") {
            auto decoded = veluna::RemotingPacket::decode(
                reinterpret_cast<const uint8_t*>(req.body.data()), req.body.size());
            std::lock_guard lock(_mutex);
            for (const auto& m : decoded.packet.messages) {
                const size_t at = m.targetUri.rfind(SERVICE);
                // For "com.KRDataAccess.GetMatchingColors" the prefix is found at 3 and is 14
                // long, so the name starts at 17. A target without the prefix is kept whole.
                const std::string method = at == std::string::npos
                                               ? m.targetUri
                                               : m.targetUri.substr(at + std::strlen(SERVICE));
                _calls.push_back({method, toJson(m.body)});
            }
        }
        httplib::Client upstream("127.0.0.1", _server.port());
        upstream.set_read_timeout(30, 0);
        httplib::Headers headers;
        // Other headers stay behind; Host and Content-Length, for one, belong to the app's own
        // connection and are made anew by the client.
        for (const auto& [k, v] : req.headers)
            if (k == "Content-Type" || k == "Accept") headers.emplace(k, v);
        httplib::Result r = req.method == "POST"
                                ? upstream.Post(req.target.c_str(), headers, req.body,
                                                req.get_header_value("Content-Type").c_str())
                                : upstream.Get(req.target.c_str(), headers);
        // False only when no response came at all. An error status from the server, such as 404,
        // is a response and is passed on below.
        if (!r) {
            res.status = 502;
            return;
        }
        res.status = r->status;
        res.set_content(r->body, r->get_header_value("Content-Type").c_str());
    };
    _http->Get(".*", pass);
    _http->Post(".*", pass);
    // Binding before the thread starts makes the port known, or the failure visible, when the
    // constructor returns.
    _port = _http->bind_to_any_port("127.0.0.1");
    if (_port <= 0) {
        _port = 0;
        return;
    }
    _thread = std::thread([this] { _http->listen_after_bind(); });
    // Until the accept loop runs, a stop would not reach it.
    for (int i = 0; i < 500 && !_http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

GatewayRecorder::~GatewayRecorder() {
    _http->stop();
    // stop() makes the listening call return, so the join can finish. After a failed bind there is
    // no thread to join.
    if (_thread.joinable()) _thread.join();
}

void GatewayRecorder::writeConfigs(const std::string& target) const {
    _server.writeConfigs(target, "http://127.0.0.1:" + std::to_string(_port));
}

void GatewayRecorder::replace(const std::string& path, std::string body, std::string contentType) {
    std::lock_guard lock(_mutex);
    _replaced[path] = {std::move(body), std::move(contentType)};
}

// Returns copies taken under the lock, so the caller can read them while new calls are still being
// added.
std::vector<GatewayRecorder::Call> GatewayRecorder::calls(const std::string& method) const {
    std::lock_guard lock(_mutex);
    std::vector<Call> out;
    for (const Call& c : _calls)
        if (c.method == method) out.push_back(c);
    return out;
}

} // namespace flows
