#include "server/GuardedServer.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veluna::server {

namespace {

using Clock = std::chrono::steady_clock;

// How long a request may have been under way before it may be cut to make room.
constexpr auto SLOW_AFTER = std::chrono::seconds(1);
// How long a connection may read what is already waiting for it before it counts as slow.
constexpr auto ON_WORKER_GRACE = std::chrono::milliseconds(250);
// How often deadlines are looked at.
constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(50);

std::string peerAddress(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    char host[NI_MAXHOST] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return {};
    return host;
}

const char* const TOO_MANY = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                             "Content-Length: 30\r\nConnection: close\r\nRetry-After: 1\r\n\r\n"
                             "too many connections from you\n";

// Whether bytes sent on the socket are still waiting to reach the peer.
bool unsentBytes(int fd) {
    int pending = 0;
    return ::ioctl(fd, SIOCOUTQ, &pending) == 0 && pending > 0;
}

bool readableNow(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

struct GuardedServer::Connection {
    enum class Phase { Request, Handling, Replying };
    int fd = -1; // closed only after the record has left the list
    std::string address;
    Phase phase = Phase::Request;
    Clock::time_point requestStart;
    Clock::time_point onWorker; // a connection that has only just got its worker is not slow
    bool headersIn = false;
    bool idle = false; // kept alive between requests: no request under way
    bool cut = false;
    // The reply budget: opened by a reply's first write, closed once the client has read the
    // replies and has not sent the next request ahead of reading them.
    bool replyBudgetOpen = false;
    Clock::time_point replyStart;
    std::size_t replyBytes = 0;

    Clock::time_point replyDeadline(const GuardedServer::Limits& limits) const {
        auto rate = static_cast<std::size_t>(std::max(1L, limits.minReplyBytesPerSecond));
        return replyStart + std::chrono::milliseconds(limits.replyTimeoutMs) +
               std::chrono::milliseconds(replyBytes * 1000 / rate);
    }
};

struct GuardedServer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::size_t waiting = 0; // accepted connections not yet on a worker
    std::size_t workers = 0;
    std::vector<Connection*> connections;

    // Connections of `address` on a worker whose request began less than a second ago and is not
    // in yet; under the mutex.
    int freshRequests(const std::string& address, Clock::time_point now) const {
        return static_cast<int>(std::count_if(
            connections.begin(), connections.end(),
            [&](auto* c) {
                return c->address == address && c->phase == Connection::Phase::Request &&
                       !c->idle && !c->cut && now - c->requestStart <= SLOW_AFTER;
            }));
    }
};

namespace {

// httplib's callbacks receive only the request and response, so this is how they find the
// connection their thread is serving. It is null between connections.
thread_local GuardedServer::Connection* t_connection = nullptr;
// When the connection a worker is about to serve was accepted.
thread_local Clock::time_point t_acceptedAt;

// httplib's pool, counting the connections that wait for a worker.
class CountingPool : public httplib::TaskQueue {
public:
    CountingPool(std::size_t n, std::shared_ptr<GuardedServer::State> state)
        : _state(std::move(state)) {
        for (std::size_t i = 0; i < n; ++i) _threads.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(_mutex);
            // The time is taken here, not when a worker picks the job up, so time in the queue is
            // part of the request's age.
            _jobs.push_back({std::move(fn), Clock::now()});
        }
        {
            std::lock_guard lock(_state->mutex);
            ++_state->waiting;
        }
        _cond.notify_one();
        // Wakes the watchdog too, so that it can make room for this connection now instead of at
        // its next interval.
        _state->wake.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(_mutex);
            _shutdown = true;
        }
        _cond.notify_all();
        for (auto& t : _threads) t.join();
    }

private:
    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(_mutex);
                _cond.wait(lock, [&] { return !_jobs.empty() || _shutdown; });
                if (_shutdown && _jobs.empty()) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            {
                std::lock_guard lock(_state->mutex);
                --_state->waiting;
            }
            t_acceptedAt = job.acceptedAt;
            job.fn();
        }
    }

    std::shared_ptr<GuardedServer::State> _state;
    std::mutex _mutex;
    std::condition_variable _cond;
    struct Job {
        std::function<void()> fn;
        Clock::time_point acceptedAt;
    };
    std::deque<Job> _jobs;
    std::vector<std::thread> _threads;
    bool _shutdown = false;
};

} // namespace

GuardedServer::GuardedServer(Limits limits) : _limits(limits), _state(std::make_shared<State>()) {
    // At least one worker remains whatever the limits say: 8 and 2 give 10 threads, 0 and -2 give
    // 1.
    std::size_t workers = static_cast<std::size_t>(std::max(1, _limits.workers) +
                                                   std::max(0, _limits.reserveWorkers));
    _state->workers = workers;
    // httplib takes ownership of the pool returned here. The lambda and the pool each hold a share
    // of the state.
    new_task_queue = [workers, state = _state] { return new CountingPool(workers, state); };
    // Setting this callback replaces httplib's own, so the defaults are applied by hand. It runs
    // while the listening socket is being created, which makes it the place to learn the
    // descriptor that raiseBacklog needs.
    set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        _listenFd = sock;
    });
    // The headers are in when routing starts; the body follows.
    set_pre_routing_handler([state = _state](const httplib::Request&, httplib::Response&) {
        if (Connection* c = t_connection) {
            std::lock_guard lock(state->mutex);
            c->headersIn = true;
        }
        // Unhandled lets httplib carry on with normal routing.
        return HandlerResponse::Unhandled;
    });
    // The reply is out: the next request on this connection starts its own clock.
    set_logger([state = _state](const httplib::Request&, const httplib::Response&) {
        if (Connection* c = t_connection) {
            std::lock_guard lock(state->mutex);
            c->phase = Connection::Phase::Request;
            c->headersIn = false;
            c->requestStart = Clock::now();
        }
    });
    // Started last, because the thread reads the limits and the worker count as soon as it runs.
    _watchdog = std::thread([this] { watch(); });
}

GuardedServer::~GuardedServer() {
    {
        std::lock_guard lock(_state->mutex);
        _state->stopping = true;
    }
    _state->wake.notify_all();
    _watchdog.join();
}

GuardedServer& GuardedServer::Get(const std::string& pattern, Handler handler) {
    // Wraps the handler so that reaching it ends the deadlines: from here the time spent is the
    // server's, not the client's. A route registered directly on httplib::Server would stay in the
    // Request phase and could be cut while its handler works.
    httplib::Server::Get(pattern, [state = _state, handler = std::move(handler)](
                                      const httplib::Request& req, httplib::Response& res) {
        if (Connection* c = t_connection) {
            std::lock_guard lock(state->mutex);
            c->phase = Connection::Phase::Handling;
        }
        handler(req, res);
    });
    return *this;
}

GuardedServer& GuardedServer::Post(const std::string& pattern, Handler handler) {
    httplib::Server::Post(pattern, [state = _state, handler = std::move(handler)](
                                       const httplib::Request& req, httplib::Response& res) {
        if (Connection* c = t_connection) {
            std::lock_guard lock(state->mutex);
            c->phase = Connection::Phase::Handling;
        }
        handler(req, res);
    });
    return *this;
}

// Needs a bind first, since the descriptor is only known once httplib has created the socket;
// before that it returns false.
bool GuardedServer::raiseBacklog() {
    // Listening again on a listening socket only changes its backlog.
    return _listenFd >= 0 && ::listen(_listenFd, _limits.backlog) == 0;
}

bool GuardedServer::bindTo(const std::string& host, int port) {
    return bind_to_port(host, port) && raiseBacklog();
}

// Returns the chosen port, or -1 when either the bind or the larger backlog fails.
int GuardedServer::bindToAnyPort(const std::string& host) {
    int port = bind_to_any_port(host);
    return port > 0 && raiseBacklog() ? port : -1;
}

namespace {

// httplib's socket stream with a deadline: a read waits at most the read timeout, and never past
// the deadline of the request under way. Reads are buffered, as the request line and headers are
// read a byte at a time.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(int fd, GuardedServer::State& state, GuardedServer::Connection& c,
                   const GuardedServer::Limits& limits, long readMs, long writeMs)
        : _fd(fd), _state(state), _c(c), _limits(limits), _readMs(readMs), _writeMs(writeMs) {}

    bool is_readable() const override { return _pos < _len || waitFor(POLLIN, readTimeout()); }
    bool is_writable() const override { return waitFor(POLLOUT, writeTimeout()); }
    // Whether bytes of a next request are read already.
    bool buffered() const { return _pos < _len; }

    ssize_t read(char* ptr, size_t size) override {
        if (_pos >= _len) {
            if (!waitFor(POLLIN, readTimeout())) return -1;
            ssize_t n;
            do {
                n = ::recv(_fd, _buf, sizeof _buf, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            _pos = 0;
            _len = static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, _len - _pos);
        std::memcpy(ptr, _buf + _pos, n);
        _pos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        {
            std::lock_guard lock(_state.mutex);
            if (_c.phase != GuardedServer::Connection::Phase::Replying) {
                _c.phase = GuardedServer::Connection::Phase::Replying;
                if (!_c.replyBudgetOpen) {
                    _c.replyBudgetOpen = true;
                    _c.replyStart = Clock::now();
                    _c.replyBytes = 0;
                }
            }
        }
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            n = ::send(_fd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            std::lock_guard lock(_state.mutex);
            _c.replyBytes += static_cast<std::size_t>(n);
        }
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        endpoint(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        endpoint(::getsockname, ip, port);
    }
    socket_t socket() const override { return _fd; }

private:
    // Milliseconds a read may wait: the read timeout, cut short by the request's deadline.
    long readTimeout() const {
        std::lock_guard lock(_state.mutex);
        if (_c.phase != GuardedServer::Connection::Phase::Request) return _readMs;
        long limit = _c.headersIn ? _limits.requestTimeoutMs : _limits.headerTimeoutMs;
        auto left = _c.requestStart + std::chrono::milliseconds(limit) - Clock::now();
        long ms =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        return std::clamp(ms, 0L, _readMs);
    }

    // Milliseconds a write may wait: the write timeout, cut short by the reply budget.
    long writeTimeout() const {
        std::lock_guard lock(_state.mutex);
        if (!_c.replyBudgetOpen) return _writeMs;
        auto left = _c.replyDeadline(_limits) - Clock::now();
        long ms =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        return std::clamp(ms, 0L, _writeMs);
    }

    bool waitFor(short events, long ms) const {
        pollfd p{_fd, events, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(ms));
        } while (r < 0 && errno == EINTR);
        // Hang-up and error count as ready, so the recv or send that follows runs and reports the
        // failure. This is also how a worker wakes when the watchdog shuts its socket down.
        return r == 1 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }

    // Shared by the two address queries, which differ only in the socket call. On failure ip and
    // port keep the caller's values.
    template <typename Fn> void endpoint(Fn fn, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        char host[NI_MAXHOST] = {};
        char serv[NI_MAXSERV] = {};
        if (fn(_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
            ::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv,
                          sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(serv);
        }
    }

    int _fd;
    GuardedServer::State& _state;
    GuardedServer::Connection& _c;
    const GuardedServer::Limits& _limits;
    long _readMs;
    long _writeMs;
    char _buf[4096];
    std::size_t _pos = 0;
    std::size_t _len = 0;
};

} // namespace

bool GuardedServer::process_and_close_socket(socket_t sock) {
    Connection c;
    c.fd = sock;
    c.address = peerAddress(sock);
    // Time spent waiting for a worker counts towards the first request's deadline.
    c.requestStart = t_acceptedAt;
    c.onWorker = Clock::now();
    bool refused = false;
    {
        std::lock_guard lock(_state->mutex);
        refused = _state->freshRequests(c.address, Clock::now()) >= _limits.maxClientConnections;
        if (!refused) _state->connections.push_back(&c);
    }
    if (refused) {
        sendAll(sock, TOO_MANY);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    long readMs = static_cast<long>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    long writeMs = static_cast<long>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    DeadlineStream stream(sock, *_state, c, _limits, readMs, writeMs);
    t_connection = &c;
    bool ok = false;
    // Keep-alive as httplib does it: wait for the next request up to the keep-alive timeout,
    // and end when the server stops.
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        if (left != keep_alive_max_count_) {
            // A request sent before its previous reply was read shares that reply's budget. The
            // socket is asked only after a slow reply: quick ones cost no extra system calls.
            bool ahead = stream.buffered();
            bool slowReply = false;
            {
                std::lock_guard lock(_state->mutex);
                slowReply = c.replyBudgetOpen && Clock::now() - c.replyStart > SLOW_AFTER;
            }
            ahead = ahead || (slowReply && (readableNow(sock) || unsentBytes(sock)));
            {
                std::lock_guard lock(_state->mutex);
                c.replyBudgetOpen = ahead;
                c.idle = true;
            }
            auto until = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
            bool ready = stream.buffered();
            while (!ready && svr_sock_ != INVALID_SOCKET && Clock::now() < until) {
                pollfd p{sock, POLLIN, 0};
                ready = ::poll(&p, 1, 100) == 1;
            }
            if (!ready || svr_sock_ == INVALID_SOCKET) break;
            bool over = false;
            {
                std::lock_guard lock(_state->mutex);
                c.idle = false;
                c.requestStart = Clock::now();
                over =
                    _state->freshRequests(c.address, Clock::now()) > _limits.maxClientConnections;
            }
            if (over) {
                sendAll(sock, TOO_MANY);
                break;
            }
        }
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed) break;
    }
    t_connection = nullptr;
    bool cut = false;
    {
        std::lock_guard lock(_state->mutex);
        auto& list = _state->connections;
        list.erase(std::remove(list.begin(), list.end(), &c), list.end());
        cut = c.cut;
    }
    if (cut) {
        // A connection that was cut is reset: what a slow reader left unread in the send buffer
        // is dropped rather than kept until it is read.
        linger reset{1, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

void GuardedServer::watch() {
    std::unique_lock lock(_state->mutex);
    while (!_state->stopping) {
        _state->wake.wait_for(lock, WATCH_INTERVAL);
        if (_state->stopping) break;
        auto now = Clock::now();
        auto headerLimit = std::chrono::milliseconds(_limits.headerTimeoutMs);
        auto requestLimit = std::chrono::milliseconds(_limits.requestTimeoutMs);
        // Slow connections with the time their slow part began, and the slow requests under way
        // by address.
        std::vector<std::pair<Clock::time_point, Connection*>> slow;
        std::map<std::string, std::vector<std::pair<Clock::time_point, Connection*>>> byAddress;
        for (Connection* c : _state->connections) {
            if (c->cut) continue;
            if (c->phase == Connection::Phase::Replying) {
                if (now > c->replyDeadline(_limits)) {
                    // Shutting the socket down ends the worker's blocked write at once.
                    ::shutdown(c->fd, SHUT_RDWR);
                    c->cut = true;
                } else if (now - c->replyStart > SLOW_AFTER) {
                    slow.emplace_back(c->replyStart, c);
                }
                continue;
            }
            if (c->phase != Connection::Phase::Request) continue;
            auto age = now - c->requestStart;
            if ((!c->headersIn && age > headerLimit) || age > requestLimit) {
                ::shutdown(c->fd, SHUT_RDWR);
                c->cut = true;
            } else if (age > SLOW_AFTER) {
                if (!c->idle) byAddress[c->address].emplace_back(c->requestStart, c);
                if (now - c->onWorker > ON_WORKER_GRACE) slow.emplace_back(c->requestStart, c);
            }
        }
        // One address keeps at most its share of slow requests: the oldest beyond it are cut, so
        // that its other clients (many users behind one carrier address) are still served.
        auto share = static_cast<std::size_t>(std::max(1, _limits.maxClientConnections));
        for (auto& [address, requests] : byAddress) {
            if (requests.size() <= share) continue;
            std::sort(requests.begin(), requests.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t i = 0; i + share < requests.size(); ++i) {
                ::shutdown(requests[i].second->fd, SHUT_RDWR);
                requests[i].second->cut = true;
            }
        }
        std::erase_if(slow, [](const auto& s) { return s.second->cut; });
        if (_state->waiting == 0 || _state->connections.size() < _state->workers || slow.empty())
            continue;
        // Every worker is busy and a connection waits: make room from the slowest requests and
        // replies.
        std::sort(slow.begin(), slow.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t n = std::min(slow.size(), _state->waiting);
        for (std::size_t i = 0; i < n; ++i) {
            ::shutdown(slow[i].second->fd, SHUT_RDWR);
            slow[i].second->cut = true;
        }
    }
}

} // namespace veluna::server
