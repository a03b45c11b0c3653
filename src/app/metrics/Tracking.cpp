/*
 * Turns usage events into signed GET-style URLs and hands them to a pluggable sender. configure()
 * stores the shared settings on the single instance and takes a first user id; each track() call
 * then has build() assemble the parameters, sign them and produce the URL. Settings are read at
 * build time, so configure() has to run before the first event, and a later call affects only
 * events built after it.
 */
#include "app/metrics/Tracking.h"

#include <openssl/evp.h>

#include <tuple>
#include <utility>
#include <vector>

#include "platform/net/Url.h"

namespace veluna {

Tracking& Tracking::getInstance() {
    static Tracking instance;
    return instance;
}

void Tracking::configure(const std::string& appID, const std::string& bannerID,
                         const std::string& apiKey, const std::string& sharedSecret,
                         const std::string& internalTrackingApiURL,
                         const std::string& externalTrackingApiURL, const std::string& ipAddr,
                         const std::string& machineName, const std::string& impID) {
    _appID = appID;
    _bannerID = bannerID;
    _apiKey = apiKey;
    _sharedSecret = sharedSecret;
    _internalTrackingApiURL = internalTrackingApiURL;
    _externalTrackingApiURL = externalTrackingApiURL;
    _ipAddr = ipAddr;
    _machineName = machineName;
    _impID = impID;
    // With no source set this stores an empty string, which still counts as present: userGuid is
    // then sent as an empty value, not as "null".
    _userGuid = _guidSource ? _guidSource() : std::string();
}

// Asks the source again at each call, so an id that changes after configure() is picked up. A
// result of zero or one character is rejected in favour of the stored id; `present` is false only
// if that was never set.
std::string Tracking::currentGuid(bool& present) const {
    if (_guidSource) {
        std::string g = _guidSource();
        if (g.size() > 1) {
            present = true;
            return g;
        }
    }
    present = _userGuid.has_value();
    return _userGuid.value_or(std::string());
}

std::string Tracking::md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string, so the signature is then empty too. On success the 16
    // bytes become 32 lower-case digits.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

Tracking::Request Tracking::build(const std::string& pageName, const std::string& action,
                                  const std::string& actionDescriptor,
                                  const std::string& appliedValue,
                                  const std::string& appliedAssetID,
                                  const std::string& appliedToImageID,
                                  const std::string& appliedAssetIDList) const {
    bool guidPresent = false;
    std::string guid = currentGuid(guidPresent);
    // Name, value, and whether the value is present (an absent one is written "null").
    const std::vector<std::tuple<const char*, std::string, bool>> params = {
        {"action", action, true},
        {"actionDescriptor", actionDescriptor, true},
        {"appID", _appID, true},
        {"appliedAssetID", appliedAssetID, true},
        {"appliedAssetIDList", appliedAssetIDList, true},
        {"appliedToImageID", appliedToImageID, true},
        {"appliedValue", appliedValue, true},
        {"associate", "-1", true},
        {"bannerID", _bannerID, true},
        {"defaultPage", "-1", true},
        {"email", "-1", true},
        {"impID", _impID, true},
        {"ipAddr", _ipAddr, true},
        {"machineName", _machineName, true},
        {"pageName", pageName, true},
        {"referrer", "-1", true},
        {"userGuid", guid, guidPresent},
    };
    Request r;
    r.signatureText = _sharedSecret;
    std::string wire = _externalTrackingApiURL;
    // The list order is part of the signature: moving an entry changes the signed text as well as
    // the URL.
    for (const auto& [name, value, present] : params) {
        const std::string shown = present ? value : "null";
        r.query += std::string("&") + name + "=" + shown;
        wire += std::string("&") + name + "=" + Url::encode(shown);
        // Only the first byte of the unencoded value is signed: action "view" adds "actionv", and
        // "-1" for email adds "email-". Empty or absent values add nothing here, though their
        // names still appear in the URL.
        if (present && !value.empty()) r.signatureText += name + value.substr(0, 1);
    }
    r.signature = md5Hex(r.signatureText);
    r.query += "&api_sig=" + r.signature;
    r.url = wire + "&api_sig=" + r.signature;
    return r;
}

void Tracking::track(const std::string& pageName, const std::string& /*defaultPage*/,
                     const std::string& action, const std::string& actionDescriptor,
                     const std::string& /*email*/, const std::string& appliedValue,
                     const std::string& appliedAssetID, const std::string& appliedToImageID,
                     const std::string& appliedAssetIDList) {
    // The default page and the e-mail address never reach the wire: both are always "-1".
    Request r = build(pageName, action, actionDescriptor, appliedValue, appliedAssetID,
                      appliedToImageID, appliedAssetIDList);
    // Without a sender or a base URL the event is dropped silently.
    if (_sender && !_externalTrackingApiURL.empty()) _sender(r.url);
}

} // namespace veluna
