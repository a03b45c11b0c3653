/*
 * Makes remoting calls by posting one encoded packet per call over HTTP. `callWith` gives the call
 * a response URI and sends it; `onReply` decodes the answer and looks for the message addressed to
 * that URI. Failures found on this side go through `status`, which raises a `NET_STATUS` event and
 * then calls the fault handler. `close` bumps `_generation` to disown calls still in flight.
 */
#include "platform/net/RemotingConnection.h"

namespace veluna {

RemotingConnection::RemotingConnection(EventLoop& loop)
    : RemotingConnection(loop, HttpClient::Options{}) {}

RemotingConnection::RemotingConnection(EventLoop& loop, HttpClient::Options options)
    : _loop(loop), _http(std::make_unique<HttpClient>(loop, options)) {}

RemotingConnection::~RemotingConnection() = default;

void RemotingConnection::connect(const std::string& url) { _url = url; }

// Transfers in flight still run to their end, but neither of their handlers is called, even if
// `connect` is used again before the reply arrives. `connect` alone leaves the generation as it
// is, so earlier calls still get their answers.
void RemotingConnection::close() {
    _url.clear();
    ++_generation;
}

void RemotingConnection::callWith(const std::string& method, ResultFn onResult, ResultFn onFault,
                                  std::vector<AmfValue> args) {
    const std::string responseUri = "/" + std::to_string(_nextResponse++);
    if (_url.empty()) {
        // Reported on a later turn of the loop, like any other failed call.
        std::weak_ptr<bool> alive = _alive;
        _loop.post([this, alive, onFault = std::move(onFault)] {
            if (!alive.expired()) status(CALL_FAILED, "not connected", onFault);
        });
        return;
    }
    RemotingPacket packet = RemotingPacket::request(method, responseUri, std::move(args));
    if (_encoding == ObjectEncoding::Amf0) {
        packet.encoding = RemotingPacket::Encoding::Amf0;
        packet.version = 0;
    }
    const uint64_t generation = _generation;
    // The HTTP client is owned by this connection and drops handlers when it goes, so `this`
    // is alive whenever the handler runs.
    _http->post(_url, packet.encode(), CONTENT_TYPE,
                [this, generation, responseUri, onResult = std::move(onResult),
                 onFault = std::move(onFault)](const HttpReply& reply) {
                    // A call sent at generation 3 is ignored here once `close` has made it 4.
                    if (generation != _generation) return;
                    onReply(reply, responseUri, onResult, onFault);
                });
}

void RemotingConnection::onReply(const HttpReply& reply, const std::string& responseUri,
                                 const ResultFn& onResult, const ResultFn& onFault) {
    // Covers transport errors and any HTTP status outside 200 to 299; the body is not decoded
    // then.
    if (!reply.ok()) {
        status(CALL_FAILED, reply.error, onFault);
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(reply.body.data());
    RemotingPacket::Decoded d = RemotingPacket::decode(data, reply.body.size(), _limits);
    if (!d.ok()) {
        status(CALL_BAD_VERSION, d.error, onFault);
        return;
    }
    // The first message that matches ends the call. For response URI "/7" the target must be
    // exactly "/7" followed by `ON_RESULT` or `ON_STATUS`.
    for (const auto& m : d.packet.messages) {
        if (m.targetUri == responseUri + RemotingPacket::ON_RESULT) {
            if (onResult) onResult(m.body);
            return;
        }
        if (m.targetUri == responseUri + RemotingPacket::ON_STATUS) {
            // A fault sent by the server is passed on unchanged and raises no `NET_STATUS` event,
            // unlike the failures reported through `status`.
            if (onFault) onFault(m.body);
            return;
        }
    }
    status(CALL_BAD_VERSION, "the reply has no message for " + responseUri, onFault);
}

void RemotingConnection::status(const char* code, const std::string& description,
                                const ResultFn& onFault) {
    ValueDict info{
        {"code", Value(code)}, {"level", Value("error")}, {"description", Value(description)}};
    dispatch(NET_STATUS, Value(info));
    if (onFault)
        onFault(AmfValue::object({{"code", AmfValue::text(code)},
                                  {"level", AmfValue::text("error")},
                                  {"description", AmfValue::text(description)}}));
}

} // namespace veluna
