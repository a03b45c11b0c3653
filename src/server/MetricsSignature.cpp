#include "server/MetricsSignature.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include <openssl/evp.h>

namespace veluna::server {

const std::array<const char*, MetricsReport::COUNT> MetricsReport::NAMES = {
    "action",
    "actionDescriptor",
    "appID",
    "appliedAssetID",
    "appliedAssetIDList",
    "appliedToImageID",
    "appliedValue",
    "associate",
    "bannerID",
    "defaultPage",
    "email",
    "impID",
    "ipAddr",
    "machineName",
    "pageName",
    "referrer",
    "userGuid",
};

namespace {

// The bytes of the first UTF-8 character (one byte for ASCII; a malformed lead byte counts alone).
std::string firstCharacter(const std::string& v) {
    unsigned char c = static_cast<unsigned char>(v[0]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 1;
    // A character cut off at the end of the value yields the bytes that are there.
    return v.substr(0, std::min(n, v.size()));
}

} // namespace

std::string MetricsSignature::signatureText(const std::string& secret, const MetricsReport& report,
                                            bool nullMeansAbsent) {
    std::string text = secret;
    for (std::size_t i = 0; i < MetricsReport::COUNT; ++i) {
        const auto& v = report.values[i];
        if (!v || v->empty() || (nullMeansAbsent && *v == "null")) continue;
        text += MetricsReport::NAMES[i];
        text += firstCharacter(*v);
    }
    return text;
}

std::string MetricsSignature::md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return {};
    std::string hex;
    char buf[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

bool MetricsSignature::verify(const std::string& secret, const MetricsReport& report) {
    if (!report.apiSig || report.apiSig->size() != 32) return false;
    std::string sig;
    for (char c : *report.apiSig)
        sig += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (bool nullMeansAbsent : {false, true})
        if (md5Hex(signatureText(secret, report, nullMeansAbsent)) == sig) return true;
    return false;
}

} // namespace veluna::server
