#pragma once

#include <array>
#include <optional>
#include <string>

// The signature of a usage report: MD5 over the shared secret followed by, for each of the
// seventeen parameters in their fixed order whose value is present and not empty, the parameter's
// name and the first character of its (decoded) value.
namespace veluna::server {

struct MetricsReport {
    static constexpr std::size_t COUNT = 17;
    static const std::array<const char*, COUNT> NAMES;

    std::array<std::optional<std::string>, COUNT> values; // absent: not in the query
    std::optional<std::string> apiSig;
    bool verified = false;
};

class MetricsSignature {
public:
    // The text that is digested.
    static std::string signatureText(const std::string& secret, const MetricsReport& report,
                                     bool nullMeansAbsent);
    // 32 lowercase hexadecimal digits.
    static std::string md5Hex(const std::string& text);
    // Whether apiSig (any letter case) matches. The client writes an absent value as the text
    // "null" and leaves it out of the signature, so "null" values are tried both ways.
    static bool verify(const std::string& secret, const MetricsReport& report);
};

} // namespace veluna::server
