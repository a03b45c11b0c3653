#pragma once
// The usage tracking client: one fire-and-forget HTTP GET per report, carrying seventeen named
// parameters in a fixed order and `api_sig`, the MD5 digest (32 lower-case hexadecimal digits) of
// the signature text. The signature is computed over the unescaped values; on the wire every
// value is percent-encoded.

#include <functional>
#include <optional>
#include <string>

namespace veluna {

class Tracking {
public:
    // Sends one GET and ignores its outcome.
    using Sender = std::function<void(const std::string& url)>;
    // The device GUID as the model holds it (used whenever it is longer than one character).
    using GuidSource = std::function<std::string()>;

    // One built report.
    struct Request {
        std::string url;           // what is sent: base + encoded query + "&api_sig=" + digest
        std::string query;         // the query with values unescaped, "&action=...&api_sig=..."
        std::string signatureText; // what the digest is taken over
        std::string signature;     // the digest
    };

    Tracking() = default;
    explicit Tracking(Sender sender) : _sender(std::move(sender)) {}

    // A lazily created shared instance (the app creates its own client at start-up).
    static Tracking& getInstance();

    void setSender(Sender sender) { _sender = std::move(sender); }
    void setGuidSource(GuidSource source) { _guidSource = std::move(source); }

    // Stores the nine values and takes the model's GUID as `userGuid`.
    void configure(const std::string& appID, const std::string& bannerID, const std::string& apiKey,
                   const std::string& sharedSecret, const std::string& internalTrackingApiURL,
                   const std::string& externalTrackingApiURL, const std::string& ipAddr,
                   const std::string& machineName, const std::string& impID);
    // The GUID used while the model's is not usable.
    void userGuid(const std::string& guid) { _userGuid = guid; }

    // Builds one report and hands it to the sender.
    void track(const std::string& pageName, const std::string& defaultPage,
               const std::string& action, const std::string& actionDescriptor = "-1",
               const std::string& email = "-1", const std::string& appliedValue = "-1",
               const std::string& appliedAssetID = "-1", const std::string& appliedToImageID = "-1",
               const std::string& appliedAssetIDList = "-1");
    // The report `track` would send, without sending it.
    Request build(const std::string& pageName, const std::string& action,
                  const std::string& actionDescriptor, const std::string& appliedValue,
                  const std::string& appliedAssetID, const std::string& appliedToImageID,
                  const std::string& appliedAssetIDList) const;

    static std::string md5Hex(const std::string& text);

    const std::string& appID() const { return _appID; }
    const std::string& externalTrackingApiURL() const { return _externalTrackingApiURL; }

private:
    std::string currentGuid(bool& present) const;

    Sender _sender;
    GuidSource _guidSource;
    std::string _appID;
    std::string _bannerID;
    std::string _apiKey; // never sent, never signed
    std::string _sharedSecret;
    std::string _internalTrackingApiURL; // never used
    std::string _externalTrackingApiURL;
    std::string _ipAddr = "-1";
    std::string _machineName = "-1";
    std::string _impID = "1";
    std::optional<std::string> _userGuid;
};

} // namespace veluna
