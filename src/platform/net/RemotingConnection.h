#pragma once
// A remoting connection to an AMF gateway over HTTP. `connect` only fixes the address; each
// `call` is one HTTP POST of a remoting packet whose reply runs the call's result step
// ("/N/onResult") or fault step ("/N/onStatus").
//
// Transport failures (no answer, timeout, HTTP error status) announce NET_STATUS with code
// CALL_FAILED, and an undecodable reply announces CALL_BAD_VERSION; in both cases the call's
// fault step also runs, with an object whose `code` is that text, so that a caller is never left
// waiting. The event's data is a dictionary {code, level, description}.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/EventDispatcher.h"
#include "platform/core/EventLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/RemotingPacket.h"

namespace veluna {

class RemotingConnection : public EventDispatcher {
public:
    static constexpr const char* NET_STATUS = "netStatus";
    static constexpr const char* CALL_FAILED = "NetConnection.Call.Failed";
    static constexpr const char* CALL_BAD_VERSION = "NetConnection.Call.BadVersion";
    static constexpr const char* CONTENT_TYPE = "application/x-amf";

    enum class ObjectEncoding { Amf0 = 0, Amf3 = 3 };
    using ResultFn = std::function<void(const AmfValue&)>;

    explicit RemotingConnection(EventLoop& loop);
    RemotingConnection(EventLoop& loop, HttpClient::Options options);
    ~RemotingConnection() override;

    void setObjectEncoding(ObjectEncoding e) { _encoding = e; }
    ObjectEncoding objectEncoding() const { return _encoding; }

    // Fixes the gateway address for later calls (calls in flight still complete); nothing is
    // sent until the first call.
    void connect(const std::string& url);
    bool connected() const { return !_url.empty(); }
    const std::string& uri() const { return _url; }
    // Forgets the address; replies still in flight are dropped.
    void close();

    // call("Service.method", onResult, onFault, arg1, arg2, ...): each argument is an AmfValue,
    // a core Value, text, a number or a boolean.
    template <typename... Args>
    // Both handlers are moved on; the check cannot see through a call that depends on Args.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    void call(const std::string& method, ResultFn onResult, ResultFn onFault, const Args&... args) {
        callWith(method, std::move(onResult), std::move(onFault), {toArgument(args)...});
    }
    void callWith(const std::string& method, ResultFn onResult, ResultFn onFault,
                  std::vector<AmfValue> args);

    // The limits applied to replies.
    void setLimits(const AmfLimits& limits) { _limits = limits; }
    HttpClient& http() { return *_http; }

    static AmfValue toArgument(const AmfValue& v) { return v; }
    static AmfValue toArgument(const Value& v) { return AmfValue::fromValue(v); }
    static AmfValue toArgument(const std::string& s) { return AmfValue::text(s); }
    static AmfValue toArgument(const char* s) { return AmfValue::text(s ? s : ""); }
    static AmfValue toArgument(bool b) { return AmfValue::boolean(b); }
    static AmfValue toArgument(int i) { return AmfValue::integer(i); }
    static AmfValue toArgument(long i) { return AmfValue::integer(i); }
    static AmfValue toArgument(long long i) { return AmfValue::integer(i); }
    static AmfValue toArgument(unsigned i) { return AmfValue::integer(i); }
    static AmfValue toArgument(double d) { return AmfValue::real(d); }

private:
    void onReply(const HttpReply& reply, const std::string& responseUri, const ResultFn& onResult,
                 const ResultFn& onFault);
    void status(const char* code, const std::string& description, const ResultFn& onFault);

    EventLoop& _loop;
    std::unique_ptr<HttpClient> _http;
    ObjectEncoding _encoding = ObjectEncoding::Amf3;
    std::string _url;
    uint64_t _nextResponse = 1;
    uint64_t _generation = 0; // bumped by close(): replies of an older generation are dropped
    AmfLimits _limits;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace veluna
