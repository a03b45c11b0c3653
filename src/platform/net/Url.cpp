/*
 * Escapes, unescapes and takes apart URL text with plain string scans and no stored state. encode
 * is meant for a single value and escapeUnsafe for a whole address, so they treat delimiters and
 * "%" differently. isLoopbackHost expects the form that host returns, in lower case and without
 * brackets or port.
 */
#include "platform/net/Url.h"

#include <cctype>

namespace veluna {

std::string Url::encode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // The bytes must be unsigned: a negative char would give a negative index into hex and is not
    // valid input for isalnum. The byte 0xC3 gives 12 and 3, written as "%C3".
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Since "%" is kept, a second pass changes nothing: "a b%20c" becomes "a%20b%20c" and stays so.
// encode differs, turning "%" into "%25".
std::string Url::escapeUnsafe(const std::string& url) {
    static const char* hex = "0123456789ABCDEF";
    static const std::string unsafe = "\"<>\\^`{|}";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7f || unsafe.find(static_cast<char>(c)) != std::string::npos) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Url::decode(const std::string& text) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so "100%" and "%4" are copied unchanged. "%41"
        // gives 4 * 16 + 1 = 65, the letter A. Output is not scanned again, so "%2541" becomes
        // "%41".
        if (text[i] == '%' && i + 2 < text.size() && nibble(text[i + 1]) >= 0 &&
            nibble(text[i + 2]) >= 0) {
            out += static_cast<char>(nibble(text[i + 1]) * 16 + nibble(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Url::scheme(const std::string& url) {
    size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return {};
    std::string s = url.substr(0, colon);
    for (char& c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string Url::host(const std::string& url) {
    size_t start = url.find("://");
    if (start == std::string::npos) return {};
    start += 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    std::string h;
    // A bracketed IPv6 address contains colons, so it must be handled before the cut at the port
    // colon: "[::1]:8080" gives "::1".
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return {};
        h = authority.substr(1, close - 1);
    } else {
        h = authority.substr(0, authority.find(':'));
    }
    for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return h;
}

bool Url::isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    if (host.rfind("127.", 0) != 0) return false;
    // 127.a.b.c with decimal parts only.
    int parts = 0;
    size_t i = 0;
    // The bound includes the end of the text so that a trailing dot yields an empty part and is
    // refused, as in "127.0.0.1.".
    while (i <= host.size()) {
        size_t dot = host.find('.', i);
        std::string part = host.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        // At most three digits also keeps std::stoi within range.
        if (part.empty() || part.size() > 3) return false;
        for (char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stoi(part) > 255) return false;
        ++parts;
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    return parts == 4;
}

} // namespace veluna
