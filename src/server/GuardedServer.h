#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

// An HTTP server that slow or greedy clients cannot take over. Each connection runs on a worker
// of a fixed pool, as in httplib, with these limits on top:
// - a request's headers must be in within `headerTimeoutMs` and the whole request (headers and
//   body) within `requestTimeoutMs`, however slowly the bytes trickle (the socket read timeout
//   applies to one read only);
// - a reply must be out within `replyTimeoutMs` plus its size at `minReplyBytesPerSecond`,
//   however slowly the client reads (the socket write timeout applies to one write only); the
//   replies to requests sent before the previous reply was read share that one budget;
// - one client address keeps at most `maxClientConnections` slow requests (under way for more
//   than a second and not yet read in whole): the oldest beyond that are cut, while its other
//   connections, idle kept-alive ones included, are served; a burst of more new requests than
//   that within one second is answered 503;
// - the pool has `reserveWorkers` workers beyond `workers`, and when a new connection still finds
//   every worker busy, connections that have spent more than a second on an unfinished request
//   or on a reply that is read slowly are cut, oldest first, so that normal calls are served
//   while slow ones wait;
// - the listen backlog is a normal one, not httplib's 5.
// Handlers registered through Get and Post run outside the deadlines.
namespace veluna::server {

class GuardedServer : public httplib::Server {
public:
    struct Limits {
        int workers = 64;
        int reserveWorkers = 16;
        int maxClientConnections = 32;
        long headerTimeoutMs = 10000;
        long requestTimeoutMs = 60000;
        long replyTimeoutMs = 20000;
        long minReplyBytesPerSecond = 65536;
        int backlog = 1024;
    };

    explicit GuardedServer(Limits limits);
    ~GuardedServer() override;

    GuardedServer& Get(const std::string& pattern, Handler handler);
    GuardedServer& Post(const std::string& pattern, Handler handler);

    // Bind as httplib does, then raise the listen backlog; false / -1 on failure.
    bool bindTo(const std::string& host, int port);
    int bindToAnyPort(const std::string& host);

    struct Connection;
    struct State;

protected:
    bool process_and_close_socket(socket_t sock) override;

private:
    void watch();
    bool raiseBacklog();

    Limits _limits;
    std::shared_ptr<State> _state;
    int _listenFd = -1;
    std::thread _watchdog;
};

} // namespace veluna::server
