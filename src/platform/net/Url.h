#pragma once
// Small URL helpers shared by the web endpoints and the tracking client.

#include <string>

namespace veluna {

class Url {
public:
    // Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~), byte by
    // byte, so a value can travel in a query whatever it holds.
    static std::string encode(const std::string& value);
    // Percent-encodes only the bytes that may not appear in a URL at all (controls, space,
    // non-ASCII bytes and " < > \ ^ ` { | }), so that an address built from unescaped values can
    // be sent; delimiters such as & = ? # and existing escapes are kept as they are.
    static std::string escapeUnsafe(const std::string& url);
    // Reverses `encode` ("+" stays "+"); malformed escapes are kept as they are.
    static std::string decode(const std::string& text);
    // The scheme in lower case ("http", "https"), or empty.
    static std::string scheme(const std::string& url);
    // The host without port, user info or brackets, in lower case; empty when there is none.
    static std::string host(const std::string& url);
    // localhost, 127.0.0.0/8 or ::1.
    static bool isLoopbackHost(const std::string& host);
};

} // namespace veluna
