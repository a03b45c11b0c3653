/*
 * Turns remoting packets into bytes and back. encode writes the version, the headers and then the
 * messages, framing each header value and message body with its byte length through writeFramed,
 * while writeBody picks the AMF form. decode walks the same layout with one reader and stops at
 * the first error. request and response build one-message packets whose URIs are what encode later
 * uses to tell an argument list from a single value.
 */
#include "platform/net/RemotingPacket.h"

namespace veluna {

namespace {

// A body value in the form classic AMF3 clients use: an argument Array as a strict array of
// 0x11 + AMF3 values, anything else as one 0x11 + AMF3 value.
void writeBody(AmfWriter& w, const AmfValue& body, bool asArguments, bool amf3) {
    // An array that also has named members cannot be written as a strict array, so it falls
    // through to the last branch and goes out as one AMF3 value.
    if (!amf3) w.writeAmf0(body);
    else if (asArguments && body.kind() == AmfValue::Kind::Array && body.members().empty())
        w.writeAmf3Arguments(body.elements());
    else w.writeAmf0SwitchToAmf3(body);
}

// Writes u32 length + the body, each body with its own reference tables.
void writeFramed(AmfWriter& out, const AmfValue& body, bool asArguments, bool amf3) {
    // The length comes before the bytes, so the body is written to its own writer first and then
    // copied. A fresh writer per body is also what keeps references from pointing into another
    // body.
    AmfWriter w;
    writeBody(w, body, asArguments, amf3);
    out.writeU32(static_cast<uint32_t>(w.bytes().size()));
    out.writeBytes(w.bytes().data(), w.bytes().size());
}

} // namespace

// The version is written as it stands and not derived from encoding, so a caller that selects Amf0
// has to set version as well.
std::vector<uint8_t> RemotingPacket::encode() const {
    AmfWriter out;
    out.writeU16(version);
    // The count and the loop share one bound, so they agree: with 1100 headers the count says 1024
    // and the first 1024 are written. Messages follow the same rule.
    out.writeU16(static_cast<uint16_t>(std::min(headers.size(), MAX_HEADERS)));
    for (size_t i = 0; i < headers.size() && i < MAX_HEADERS; ++i) {
        out.writeUtf8(headers[i].name);
        out.writeU8(headers[i].mustUnderstand ? 1 : 0);
        writeFramed(out, headers[i].value, false, encoding == Encoding::Amf3);
    }
    out.writeU16(static_cast<uint16_t>(std::min(messages.size(), MAX_MESSAGES)));
    for (size_t i = 0; i < messages.size() && i < MAX_MESSAGES; ++i) {
        const auto& m = messages[i];
        out.writeUtf8(m.targetUri);
        out.writeUtf8(m.responseUri);
        // A request's body is its argument list; a reply's body is one value.
        const bool isReply = m.responseUri == "null" || m.targetUri.ends_with(ON_RESULT) ||
                             m.targetUri.ends_with(ON_STATUS);
        writeFramed(out, m.body, !isReply, encoding == Encoding::Amf3);
    }
    return out.take();
}

RemotingPacket::Decoded RemotingPacket::decode(const std::vector<uint8_t>& bytes,
                                               const AmfLimits& limits) {
    return decode(bytes.data(), bytes.size(), limits);
}

RemotingPacket::Decoded RemotingPacket::decode(const uint8_t* data, size_t size,
                                               const AmfLimits& limits) {
    Decoded d;
    AmfReader r(data, size, limits);
    // Clears the half-built packet, so a failed decode hands back an error and no partial
    // contents.
    auto fail = [&](const std::string& what) {
        d.error = what + (r.error().empty() ? "" : ": " + r.error());
        d.packet = RemotingPacket();
        return d;
    };
    uint16_t version = 0, headerCount = 0, messageCount = 0;
    if (!r.readU16(version)) return fail("truncated packet version");
    d.packet.version = version;
    if (!r.readU16(headerCount)) return fail("truncated header count");
    if (headerCount > MAX_HEADERS) return fail("too many headers");
    for (uint16_t i = 0; i < headerCount; ++i) {
        RemotingHeader h;
        uint8_t must = 0;
        uint32_t length = 0; // not trusted: the value is read whatever this says
        if (!r.readUtf8(h.name) || !r.readU8(must) || !r.readU32(length))
            return fail("truncated header");
        h.mustUnderstand = must != 0;
        // Must run before each value, because reference indexes start again from zero in every
        // header and body.
        r.resetReferences();
        AmfDecoded v = r.readAmf0();
        if (!v.ok()) return fail("header \"" + h.name + "\"");
        h.value = std::move(v.value);
        d.packet.headers.push_back(std::move(h));
    }
    if (!r.readU16(messageCount)) return fail("truncated message count");
    if (messageCount > MAX_MESSAGES) return fail("too many messages");
    for (uint16_t i = 0; i < messageCount; ++i) {
        RemotingMessage m;
        uint32_t length = 0;
        if (!r.readUtf8(m.targetUri) || !r.readUtf8(m.responseUri) || !r.readU32(length))
            return fail("truncated message");
        r.resetReferences();
        AmfDecoded v = r.readAmf0();
        if (!v.ok()) return fail("message \"" + m.targetUri + "\"");
        m.body = std::move(v.value);
        d.packet.messages.push_back(std::move(m));
    }
    return d;
}

// The arguments are wrapped in one dense array, even when there are none. encode writes it as an
// argument list unless responseUri is "null" or the target ends in a reply suffix.
RemotingPacket RemotingPacket::request(const std::string& target, const std::string& responseUri,
                                       std::vector<AmfValue> args) {
    RemotingPacket p;
    p.messages.push_back({target, responseUri, AmfValue::array(std::move(args))});
    return p;
}

// For "/1" and a result the target becomes "/1/onResult". The "null" response URI marks the
// message as a reply, so a value that is itself an array is written as one value and not as
// arguments.
RemotingPacket RemotingPacket::response(const std::string& responseUri, AmfValue value,
                                        Outcome outcome) {
    RemotingPacket p;
    p.messages.push_back({responseUri + (outcome == Outcome::Result ? ON_RESULT : ON_STATUS),
                          "null", std::move(value)});
    return p;
}

} // namespace veluna
