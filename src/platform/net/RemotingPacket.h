#pragma once
// The AMF remoting packet carried in the body of an HTTP POST: version, headers, messages with a
// target URI and a response URI. Readers ignore the header and message length fields (clients may
// write -1 there) and read the value that follows; writers fill them in.
//
// Classic clients with object encoding AMF3 send version 3 and each call's arguments as an AMF0
// strict array of 0x11 + AMF3 values; replies carry one 0x11 + AMF3 value. Every header and message
// body has its own reference tables.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/Amf.h"

namespace veluna {

struct RemotingHeader {
    std::string name;
    bool mustUnderstand = false;
    AmfValue value;
};

struct RemotingMessage {
    std::string targetUri;   // request: the method ("Service.method"); reply: "/1/onResult"
    std::string responseUri; // request: "/1", "/2" ...; reply: "null"
    AmfValue body;           // request: Array of arguments; reply: the result or fault
};

class RemotingPacket {
public:
    static constexpr const char* ON_RESULT = "/onResult";
    static constexpr const char* ON_STATUS = "/onStatus";
    static constexpr size_t MAX_HEADERS = 1024;
    static constexpr size_t MAX_MESSAGES = 1024;

    // How bodies are written: AMF3 (version 3, values as 0x11 + AMF3) or plain AMF0 (version 0).
    enum class Encoding { Amf0, Amf3 };
    Encoding encoding = Encoding::Amf3;
    uint16_t version = 3;
    std::vector<RemotingHeader> headers;
    std::vector<RemotingMessage> messages;

    // With AMF3, bodies are written as 0x11 + AMF3 (an argument Array as a strict array of such).
    std::vector<uint8_t> encode() const;

    struct Decoded;
    // Decodes a packet; message bodies that are a strict array of arguments come back as a dense
    // Array. Any malformed or over-limit input gives an error.
    static Decoded decode(const std::vector<uint8_t>& bytes, const AmfLimits& limits = {});
    static Decoded decode(const uint8_t* data, size_t size, const AmfLimits& limits = {});

    // A one-call request packet: target, response URI ("/1"), arguments.
    static RemotingPacket request(const std::string& target, const std::string& responseUri,
                                  std::vector<AmfValue> args);
    // A one-message reply to the request whose response URI is `responseUri`: target
    // responseUri + "/onResult" (or "/onStatus" for a fault), response URI "null".
    enum class Outcome { Result, Status };
    static RemotingPacket response(const std::string& responseUri, AmfValue value,
                                   Outcome outcome = Outcome::Result);
};

struct RemotingPacket::Decoded {
    RemotingPacket packet;
    std::string error;
    bool ok() const { return error.empty(); }
};

} // namespace veluna
