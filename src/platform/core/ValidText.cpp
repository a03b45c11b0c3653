#include "platform/core/ValidText.h"

#include <cstdint>

namespace veluna {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the well-formed character at `i`, or 0 when the byte there starts none.
size_t characterLength(std::string_view s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b = at(i);
    if (b < 0x80) return 1;
    size_t n = 0;
    uint8_t lo = 0x80, hi = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;      // no overlong forms
        else if (b == 0xED) hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;      // no overlong forms
        else if (b == 0xF4) hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = characterLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string validUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size();) {
        const size_t n = characterLength(text, i);
        if (n == 0) {
            out += REPLACEMENT;
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

Value withValidText(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Text: {
        const std::string& text = value.toText();
        return isValidUtf8(text) ? value : Value(validUtf8(text));
    }
    case Value::Kind::List: {
        ValueList list;
        list.reserve(value.asList().size());
        for (const Value& e : value.asList()) list.push_back(withValidText(e));
        return Value(std::move(list));
    }
    case Value::Kind::Dictionary: {
        ValueDict dict;
        for (const auto& [key, e] : value.asDict()) dict[validUtf8(key)] = withValidText(e);
        return Value(std::move(dict));
    }
    default: return value;
    }
}

} // namespace veluna
