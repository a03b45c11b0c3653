#pragma once
// HTTP transfers on libcurl's multi interface, driven by a poller of the event loop: GET with a
// text reply, POST of a byte body with a text reply, and fire-and-forget GET. Every transfer has
// a connect timeout and a total timeout, and ends in exactly one call of its handler on the loop's
// thread (success or error), never in a hang. While transfers are in flight an IoScope keeps the
// virtual clock from running ahead of real time.
//
// Addresses may carry unescaped query values: bytes a URL cannot hold (space, controls, non-ASCII)
// are percent-encoded before sending, everything else goes as given.
//
// Only https, and plain http to a loopback host, are accepted, so that nothing the app sends
// (installation id, pictures) crosses the network in clear; a redirect is followed only to an
// https address. Replies are bounded in size.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/EventLoop.h"

namespace veluna {

struct HttpReply {
    long status = 0;   // HTTP status, 0 when no response arrived
    std::string body;  // the reply text (also kept for an HTTP error status)
    std::string error; // empty on success: transfer complete with a 2xx status
    bool ok() const { return error.empty(); }
};

class HttpClient {
public:
    struct Options {
        long connectTimeoutMs = 10000;
        long totalTimeoutMs = 30000;
        size_t maxReplyBytes = 32u << 20;
        long maxRedirects = 5;
    };
    using ReplyHandler = std::function<void(const HttpReply&)>;

    explicit HttpClient(EventLoop& loop);
    HttpClient(EventLoop& loop, Options options);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    // Cancels transfers still in flight; their handlers are not called.
    ~HttpClient();

    void get(const std::string& url, ReplyHandler done);
    void post(const std::string& url, const std::vector<uint8_t>& body,
              const std::string& contentType, ReplyHandler done);
    // GET whose reply and failure are ignored.
    void send(const std::string& url);

    // Lets fire-and-forget transfers (those started without a handler) complete, polling for up
    // to `maxMs` of real time without running the loop; handlers of other transfers that finish
    // meanwhile run as usual. Returns whether none is left. Meant for leaving the app, when the
    // loop will not turn again.
    bool drain(long maxMs);
    size_t unansweredSends() const;

    const Options& options() const { return _options; }
    void setOptions(const Options& options) { _options = options; }
    size_t inFlight() const { return _transfers.size(); }

private:
    struct Transfer;
    void start(const std::string& url, const std::vector<uint8_t>* body,
               const std::string& contentType, ReplyHandler done);
    void failLater(ReplyHandler done, std::string error);
    void poll();

    EventLoop& _loop;
    Options _options;
    void* _multi = nullptr; // CURLM*
    std::map<void*, std::unique_ptr<Transfer>> _transfers;
    Subscription _poller;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace veluna
