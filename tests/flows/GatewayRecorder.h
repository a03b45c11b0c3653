#pragma once
// A loopback relay in front of a LocalServer for flow tests that need to see what the app sent:
// the app is configured to talk to the relay as to the server, the relay passes every request on
// and keeps the remoting calls it saw, decoded, in the order they came. The reply of a GET path
// may be replaced, for data the seed catalogue does not have (a brand list with odd names).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace flows {

class LocalServer;

class GatewayRecorder {
public:
    // One remoting call: the method after the service prefix ("GetMatchingColors") and its
    // arguments as JSON (text, numbers, lists; other kinds as null).
    struct Call {
        std::string method;
        nlohmann::json args;
    };

    // Listens on an ephemeral loopback port; port() is 0 when it failed.
    explicit GatewayRecorder(const LocalServer& server);
    ~GatewayRecorder();
    GatewayRecorder(const GatewayRecorder&) = delete;
    GatewayRecorder& operator=(const GatewayRecorder&) = delete;

    int port() const { return _port; }
    // Copies configs/ into `target` with every server address pointing at the relay.
    void writeConfigs(const std::string& target) const;
    // Answers GET `path` with `body` instead of passing it on.
    void replace(const std::string& path, std::string body, std::string contentType);
    // The calls of `method` so far, in order.
    std::vector<Call> calls(const std::string& method) const;

private:
    const LocalServer& _server;
    std::unique_ptr<httplib::Server> _http;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::vector<Call> _calls;
    std::map<std::string, std::pair<std::string, std::string>> _replaced;
};

} // namespace flows
