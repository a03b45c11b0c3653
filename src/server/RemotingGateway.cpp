#include "server/RemotingGateway.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/net/RemotingPacket.h"

namespace veluna::server {

namespace {

constexpr const char* SERVICE = "KRDataAccess.";

// Limits for a request packet: a real call is a few hundred bytes.
AmfLimits requestLimits() {
    AmfLimits l;
    l.maxDepth = 8;
    l.maxStringBytes = 4096;
    l.maxElements = 4096;
    l.maxNodes = 16384;
    l.maxBytes = 1u << 20;
    l.maxReferences = 16384;
    return l;
}

// Accepts a number in whichever form the client encoded it. Integers and reals outside the int
// range are clamped, and reals lose their fraction: 12.9 becomes 12. Text must be a whole decimal
// number, so "12" is read and "12px" or an empty string is refused.
bool readInt(const AmfValue& v, int& out) {
    if (v.kind() == AmfValue::Kind::Integer) {
        out = static_cast<int>(std::clamp<std::int64_t>(v.integer(), INT32_MIN, INT32_MAX));
        return true;
    }
    if (v.kind() == AmfValue::Kind::Real && std::isfinite(v.number())) {
        // The clamp comes before the cast because converting an out-of-range double to int is
        // undefined.
        out = static_cast<int>(
            std::clamp(std::trunc(v.number()), double(INT32_MIN), double(INT32_MAX)));
        return true;
    }
    if (v.kind() == AmfValue::Kind::Text) {
        const std::string& s = v.text();
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
    }
    return false;
}

bool readInt64(const AmfValue& v, std::int64_t& out) {
    if (v.kind() == AmfValue::Kind::Integer) {
        out = v.integer();
        return true;
    }
    // Below 9e15 a double holds whole numbers exactly (the limit is 2^53, about 9.007e15), so an
    // id sent as a real arrives unchanged. Larger reals are refused rather than clamped, since a
    // clamped id would name another record.
    if (v.kind() == AmfValue::Kind::Real && std::isfinite(v.number()) &&
        std::fabs(v.number()) < 9e15) {
        out = static_cast<std::int64_t>(v.number());
        return true;
    }
    if (v.kind() == AmfValue::Kind::Text) {
        const std::string& s = v.text();
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
    }
    return false;
}

std::string readText(const AmfValue& v) {
    if (v.kind() == AmfValue::Kind::Text) return v.text();
    if (v.kind() == AmfValue::Kind::Integer) return std::to_string(v.integer());
    if (v.kind() == AmfValue::Kind::Real && std::isfinite(v.number()) &&
        v.number() == std::trunc(v.number()) && std::fabs(v.number()) < 9e15)
        return std::to_string(static_cast<std::int64_t>(v.number()));
    return {};
}

std::string hexText(std::uint32_t color) {
    char buf[8];
    // The mask drops bits above the 24 colour bits, so the text is six digits and fits the buffer
    // with its terminator: 0x12 gives "000012".
    std::snprintf(buf, sizeof buf, "%06X", color & 0xFFFFFFu);
    return buf;
}

std::vector<std::string> splitCompany(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t comma = s.find(',', start);
        std::string part =
            s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) out.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// A call's fault, as call() reports it.
Unexpected fault(const std::string& code, const std::string& description) {
    return Unexpected(code + ": " + description);
}

} // namespace

AmfValue remotingFault(const std::string& code, const std::string& description) {
    return AmfValue::object({{"code", AmfValue::text(code)},
                             {"description", AmfValue::text(description)},
                             {"level", AmfValue::text("error")}});
}

AmfValue remotingFault(const std::string& error) {
    std::size_t colon = error.find(": ");
    if (colon == std::string::npos) return remotingFault("Server.Processing", error);
    return remotingFault(error.substr(0, colon), error.substr(colon + 2));
}

RemotingGateway::RemotingGateway(const ShadeCatalog& catalog, Store& store, std::string publicBase)
    : RemotingGateway(
          [&catalog] { return std::shared_ptr<const ShadeCatalog>(&catalog, [](auto*) {}); }, store,
          std::move(publicBase)) {}

RemotingGateway::RemotingGateway(CatalogSource catalog, Store& store, std::string publicBase)
    : _catalog(std::move(catalog)), _store(store), _publicBase(std::move(publicBase)) {
    if (_publicBase.empty() || _publicBase.back() != '/') _publicBase += '/';
}

std::string RemotingGateway::address(const std::optional<std::string>& stored) const {
    if (!stored || stored->empty()) return "NULL";
    if (stored->rfind("catalog/", 0) == 0) return _publicBase + *stored;
    return *stored;
}

RemotingGateway::Reply RemotingGateway::handle(const std::uint8_t* data, std::size_t size) const {
    RemotingPacket::Decoded decoded = RemotingPacket::decode(data, size, requestLimits());
    if (!decoded.ok()) {
        std::string msg = "malformed remoting packet: " + decoded.error;
        return {false, std::vector<std::uint8_t>(msg.begin(), msg.end())};
    }
    if (decoded.packet.messages.empty()) {
        std::string msg = "malformed remoting packet: no message";
        return {false, std::vector<std::uint8_t>(msg.begin(), msg.end())};
    }
    if (decoded.packet.messages.size() > MAX_CALLS_PER_PACKET) {
        std::string msg =
            "too many calls in one packet (at most " + std::to_string(MAX_CALLS_PER_PACKET) + ")";
        return {false, std::vector<std::uint8_t>(msg.begin(), msg.end())};
    }
    RemotingPacket reply;
    reply.version = decoded.packet.version;
    for (const RemotingMessage& m : decoded.packet.messages) {
        Expected<AmfValue> value = call(m.targetUri, m.body);
        RemotingPacket one =
            value ? RemotingPacket::response(m.responseUri, std::move(*value),
                                             RemotingPacket::Outcome::Result)
                  : RemotingPacket::response(m.responseUri, remotingFault(value.error()),
                                             RemotingPacket::Outcome::Status);
        reply.messages.push_back(std::move(one.messages.front()));
    }
    return {true, reply.encode()};
}

Expected<AmfValue> RemotingGateway::call(const std::string& target, const AmfValue& args) const {
    std::size_t at = target.rfind(SERVICE);
    bool prefixed = at != std::string::npos && (at == 0 || target[at - 1] == '.');
    std::string method =
        prefixed ? target.substr(at + std::char_traits<char>::length(SERVICE)) : "";
    static const std::vector<AmfValue> none;
    const std::vector<AmfValue>& list =
        args.kind() == AmfValue::Kind::Array ? args.elements() : none;
    if (method == "GetUserID") return getUserId(list);
    if (method == "GetMatchingColors") return getMatchingColors(list);
    if (method == "GetColorFromID") return getColorFromId(list);
    return fault("Server.MethodNotFound", "no such method");
}

Expected<AmfValue> RemotingGateway::getUserId(const std::vector<AmfValue>& args) const {
    std::string guid = args.empty() ? "" : readText(args[0]);
    std::string appId = args.size() < 2 ? "" : readText(args[1]);
    if (guid.empty() || guid.size() > MAX_GUID_LENGTH || appId.size() > 32)
        return fault("Server.BadArguments", "GetUserID takes a GUID and an application id");
    std::optional<std::int64_t> id = _store.userIdFor(guid, appId);
    if (!id) return fault("Server.Processing", "the user could not be registered");
    return AmfValue::array({AmfValue::integer(*id)});
}

Expected<AmfValue> RemotingGateway::getMatchingColors(const std::vector<AmfValue>& args) const {
    MatchRequest r;
    if (args.size() < 5 || args[0].kind() != AmfValue::Kind::Text || !readInt(args[2], r.hue) ||
        !readInt(args[3], r.saturation) || !readInt(args[4], r.brightness)) {
        return fault("Server.BadArguments",
                     "GetMatchingColors takes an area and hue, saturation, brightness");
    }
    r.makeupArea = args[0].text();
    auto optionalInt = [&](std::size_t i, int& out) {
        if (i < args.size()) readInt(args[i], out);
    };
    optionalInt(5, r.limit);
    optionalInt(6, r.page);
    optionalInt(7, r.lightnessWeight);
    optionalInt(8, r.chromaWeight);
    optionalInt(9, r.hueWeight);
    optionalInt(11, r.tolerance);
    if (args.size() > 10 && args[10].kind() == AmfValue::Kind::Array) {
        for (const AmfValue& b : args[10].elements())
            if (b.kind() == AmfValue::Kind::Text && !b.text().empty()) r.brands.push_back(b.text());
    }
    if (r.brands.empty() && args.size() > 12) r.brands = splitCompany(readText(args[12]));
    if (r.brands.size() > MAX_BRANDS) return fault("Server.BadArguments", "too many brands");
    std::vector<AmfValue> records;
    std::shared_ptr<const ShadeCatalog> current = _catalog();
    for (const ShadeCatalog::Match& m : current->match(r)) {
        const catalog::CatalogShade& s = *m.shade;
        records.push_back(AmfValue::array({
            AmfValue::text(hexText(s.color)),
            AmfValue::text(s.productLine),
            AmfValue::text(s.shadeName),
            AmfValue::text(s.brand),
            AmfValue::integer(s.colorId),
            AmfValue::integer(s.productViewId),
            s.finish ? AmfValue::text(*s.finish) : AmfValue::null(),
            AmfValue::real(std::round(m.distance * 1000.0) / 1000.0),
            AmfValue::text(address(s.buyUrl)),
            AmfValue::text(address(s.imageUrl)),
            AmfValue::text(address(s.altImageUrl)),
        }));
    }
    return AmfValue::array(std::move(records));
}

Expected<AmfValue> RemotingGateway::getColorFromId(const std::vector<AmfValue>& args) const {
    std::int64_t id = 0;
    const catalog::CatalogShade* s = nullptr;
    std::shared_ptr<const ShadeCatalog> current = _catalog();
    if (!args.empty() && readInt64(args[0], id)) s = current->shade(id);
    if (s == nullptr) return fault("Server.NotFound", "no shade with that colour id");
    return AmfValue::array({
        AmfValue::text(s->shadeName),
        AmfValue::text(hexText(s->color)),
        AmfValue::text(std::to_string(s->productViewId)),
        AmfValue::text(address(s->buyUrl)),
        AmfValue::text(address(s->imageUrl)),
        AmfValue::text(s->brand.empty() ? "NULL" : s->brand),
        AmfValue::text(s->finish.value_or("NULL")),
        AmfValue::text(s->productLine.empty() ? "NULL" : s->productLine),
    });
}

} // namespace veluna::server
