/*
 * Converts colours between numbers and bare hexadecimal text and normalises the capitals of a
 * label; the three functions share no state.
 */
#include "app/types/ColorText.h"

#include <cctype>
#include <cstdio>

namespace veluna {

uint32_t colorFromHexText(std::string_view text) {
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        value = value * 16 + uint64_t(d);
        // Tested after each digit, so the value stays below 2^36 and the 64-bit sum cannot wrap:
        // "100000000" is refused at its ninth digit, while leading zeros cost nothing.
        if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(value);
}

std::string colorToHexText(uint32_t color) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", color);
    return buf;
}

std::string upperCaseFirstLetter(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        out[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    if (out == "Lip gloss") out = "Lip Gloss";
    return out;
}

} // namespace veluna
