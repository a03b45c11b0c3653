#include "platform/core/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace veluna {

namespace {
// Failed lookups return a reference, so they need an object that outlives the call; a
// function-local static provides it.
const Value& undefinedValue() {
    static const Value v;
    return v;
}
const ValueList& emptyList() {
    static const ValueList l;
    return l;
}
const ValueDict& emptyDict() {
    static const ValueDict d;
    return d;
}

std::string realText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}
} // namespace

bool Value::toBool(bool fallback) const {
    switch (kind()) {
    case Kind::Boolean: return std::get<bool>(_data);
    case Kind::Integer: return std::get<int64_t>(_data) != 0;
    case Kind::Real: return std::get<double>(_data) != 0.0;
    // Only the empty text is false; "false" and "0" both count as true.
    case Kind::Text: return !std::get<std::string>(_data).empty();
    default: return fallback;
    }
}

int64_t Value::toInt(int64_t fallback) const {
    switch (kind()) {
    case Kind::Boolean: return std::get<bool>(_data) ? 1 : 0;
    case Kind::Integer: return std::get<int64_t>(_data);
    case Kind::Real: {
        double d = std::get<double>(_data);
        // Casting a double outside the int64_t range is undefined, so the limit stays just under
        // 2^63, about 9.223e18. Within it the cast drops the fraction: -2.7 gives -2.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return fallback;
        return static_cast<int64_t>(d);
    }
    case Kind::Text: {
        const auto& s = std::get<std::string>(_data);
        int64_t v = 0;
        // Integer texts are read directly because a detour through double would round those beyond
        // 2^53. "42.9" stops at the point, fails the whole-text test and goes on to toReal, giving
        // 42.
        auto res = std::from_chars(s.data(), s.data() + s.size(), v);
        if (res.ec == std::errc() && res.ptr == s.data() + s.size()) return v;
        // NaN serves as the failure mark here, since any finite fallback could also be a real
        // result.
        double d = toReal(std::nan(""));
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
        return fallback;
    }
    default: return fallback;
    }
}

double Value::toReal(double fallback) const {
    switch (kind()) {
    case Kind::Boolean: return std::get<bool>(_data) ? 1.0 : 0.0;
    case Kind::Integer: return static_cast<double>(std::get<int64_t>(_data));
    case Kind::Real: return std::get<double>(_data);
    case Kind::Text: {
        const auto& s = std::get<std::string>(_data);
        // For an empty text strtod stops at the start, which is also the end, so the check below
        // would accept it as 0.
        if (s.empty()) return fallback;
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        // Rejects trailing characters such as "5px" or "5 ". Leading white space passes, because
        // strtod skips it.
        if (end != s.c_str() + s.size()) return fallback;
        return d;
    }
    default: return fallback;
    }
}

std::string Value::toText() const {
    switch (kind()) {
    case Kind::Undefined: return "";
    case Kind::Null: return "null";
    case Kind::Boolean: return std::get<bool>(_data) ? "true" : "false";
    case Kind::Integer: return std::to_string(std::get<int64_t>(_data));
    case Kind::Real: return realText(std::get<double>(_data));
    case Kind::Text: return std::get<std::string>(_data);
    default: return dumpJson();
    }
}

const ValueList& Value::asList() const {
    return isList() ? *std::get<std::shared_ptr<ValueList>>(_data) : emptyList();
}

const ValueDict& Value::asDict() const {
    return isDict() ? *std::get<std::shared_ptr<ValueDict>>(_data) : emptyDict();
}

ValueList& Value::mutableList() {
    // Any kind other than a list is replaced, so a text or number held here is lost. An existing
    // list is returned as it is, still shared with other copies of this Value.
    if (!isList()) _data = std::make_shared<ValueList>();
    return *std::get<std::shared_ptr<ValueList>>(_data);
}

ValueDict& Value::mutableDict() {
    if (!isDict()) _data = std::make_shared<ValueDict>();
    return *std::get<std::shared_ptr<ValueDict>>(_data);
}

size_t Value::size() const {
    if (isList()) return asList().size();
    if (isDict()) return asDict().size();
    return 0;
}

const Value& Value::operator[](size_t i) const {
    const auto& l = asList();
    return i < l.size() ? l[i] : undefinedValue();
}

const Value& Value::operator[](const std::string& key) const {
    const auto& d = asDict();
    auto it = d.find(key);
    return it != d.end() ? it->second : undefinedValue();
}

bool Value::has(const std::string& key) const { return isDict() && asDict().contains(key); }

// Compares container pointers, not contents. Two equal but separately built lists give false, and
// so do values that are not containers.
bool Value::sameObject(const Value& other) const {
    if (isList() && other.isList())
        return std::get<std::shared_ptr<ValueList>>(_data) ==
               std::get<std::shared_ptr<ValueList>>(other._data);
    if (isDict() && other.isDict())
        return std::get<std::shared_ptr<ValueDict>>(_data) ==
               std::get<std::shared_ptr<ValueDict>>(other._data);
    return false;
}

// Recurses so that nested containers get new objects too; copying only the outer one would leave
// inner lists shared.
Value Value::clone() const {
    if (isList()) {
        ValueList out;
        out.reserve(asList().size());
        for (const auto& v : asList()) out.push_back(v.clone());
        return Value(std::move(out));
    }
    if (isDict()) {
        ValueDict out;
        for (const auto& [k, v] : asDict()) out.emplace(k, v.clone());
        return Value(std::move(out));
    }
    return *this;
}

bool Value::operator==(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        // Two integers are compared as integers, since 2^53 and 2^53 + 1 become the same double. A
        // mixed pair such as 2 and 2.0 is compared as reals and is equal.
        if (isInt() && other.isInt()) return toInt() == other.toInt();
        return toReal() == other.toReal();
    }
    if (kind() != other.kind()) return false;
    switch (kind()) {
    case Kind::Undefined:
    case Kind::Null: return true;
    case Kind::Boolean: return std::get<bool>(_data) == std::get<bool>(other._data);
    case Kind::Text: return std::get<std::string>(_data) == std::get<std::string>(other._data);
    // The identity test saves walking a shared container, and makes a list holding NaN equal to
    // itself although NaN differs from NaN.
    case Kind::List: return sameObject(other) || asList() == other.asList();
    case Kind::Dictionary: return sameObject(other) || asDict() == other.asDict();
    default: return false;
    }
}

nlohmann::json Value::toJson() const {
    switch (kind()) {
    case Kind::Undefined:
    case Kind::Null: return nullptr;
    case Kind::Boolean: return std::get<bool>(_data);
    case Kind::Integer: return std::get<int64_t>(_data);
    case Kind::Real: {
        double d = std::get<double>(_data);
        if (!std::isfinite(d)) return nullptr;
        return d;
    }
    case Kind::Text: return std::get<std::string>(_data);
    case Kind::List: {
        auto j = nlohmann::json::array();
        for (const auto& v : asList()) j.push_back(v.toJson());
        return j;
    }
    case Kind::Dictionary: {
        auto j = nlohmann::json::object();
        for (const auto& [k, v] : asDict())
            if (!v.isUndefined()) j[k] = v.toJson();
        return j;
    }
    }
    return nullptr;
}

Value Value::fromJson(const nlohmann::json& j) {
    switch (j.type()) {
    case nlohmann::json::value_t::null: return Value(nullptr);
    case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        auto u = j.get<uint64_t>();
        // An unsigned number above INT64_MAX would turn negative in an int64_t, so it becomes a
        // real and may lose its low digits.
        if (u > static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
        return Value(static_cast<int64_t>(u));
    }
    case nlohmann::json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
        ValueList l;
        l.reserve(j.size());
        for (const auto& e : j) l.push_back(fromJson(e));
        return Value(std::move(l));
    }
    case nlohmann::json::value_t::object: {
        ValueDict d;
        for (auto it = j.begin(); it != j.end(); ++it) d.emplace(it.key(), fromJson(it.value()));
        return Value(std::move(d));
    }
    default: return Value();
    }
}

Expected<Value> Value::parseJson(const std::string& text) {
    // Depth is bounded by nlohmann's recursive parser only by the stack; remote replies are small,
    // so refuse pathological nesting before parsing.
    int depth = 0, maxDepth = 0;
    // Brackets inside strings must not count: the text ["[["] has depth 1. The escape flag keeps
    // \" from ending a string early.
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') maxDepth = std::max(maxDepth, ++depth);
        else if (c == ']' || c == '}') --depth;
    }
    // Depth 256 still passes and 257 is refused. Stray closing brackets can lower the count, but
    // the parser rejects such text where they occur.
    if (maxDepth > 256) return Unexpected("JSON nested too deeply");
    try {
        return fromJson(nlohmann::json::parse(text));
    } catch (const std::exception& e) {
        return Unexpected(std::string("JSON does not parse: ") + e.what());
    }
}

std::string Value::dumpJson(int indent) const {
    // Bytes that are not valid UTF-8 are written as the replacement character; the library's
    // default handler would throw. A negative indent gives a single line.
    return toJson().dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace veluna
