/*
 * Converts both ways between byte vectors and hex text, reading either letter case and writing
 * lowercase without separators.
 */
#pragma once
// Hex text <-> bytes for golden vectors in tests.

#include <cstdint>
#include <string>
#include <vector>

namespace veluna::test {

inline std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // First digit of the pair being read, or -1 between pairs. Skipped characters leave it alone,
    // so "4 f" still gives 4 * 16 + 15 = 79; an unpaired last digit yields no byte.
    int high = -1;
    for (char c : hex) {
        int n = nibble(c);
        if (n < 0) continue; // spaces separate groups
        if (high < 0) {
            high = n;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + n));
            high = -1;
        }
    }
    return out;
}

inline std::string toHex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace veluna::test
