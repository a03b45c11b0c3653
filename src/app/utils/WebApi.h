#pragma once
// The web endpoints of the catalogue web server and the API server: the deployment settings
// that name their hosts (configs/deployment.xml), the request addresses per environment, and
// defensive readers of their JSON and XML replies. Query values are percent-encoded on the wire.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Expected.h"

namespace veluna {

struct DeploymentSettings {
    std::string catalogueURL = "https://www.veluna.example";
    std::string catalogueURLDevelopment = "https://www2.veluna.example";
    std::string apiURL = "https://api.veluna.example";
    std::string apiURLDevelopment = "https://api2.veluna.example";
    std::string metricsURL = "https://metrics.veluna.example/kestrin/?";
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
};

class WebApi {
public:
    static constexpr const char* FILE_NAME = "deployment.xml";
    static constexpr const char* SCOUT = "user_scout";
    static constexpr const char* SHARE = "user_share";
    static constexpr const char* UPLOAD_CONTENT_TYPE = "application/octet-stream";

    // Settings and what went wrong reading them (empty when nothing did). Whatever could not be
    // read keeps its default, so the settings are always usable; the error is for the log.
    struct Loaded {
        DeploymentSettings settings;
        std::string error;
        // The server addresses among the problems (plain http to another host, no address):
        // those settings keep their defaults, which would talk to other servers than the ones
        // named, so the app says so instead of starting; "" when every address was usable.
        std::string refusedAddresses;
    };
    // Reads <configDir>/deployment.xml.
    static Loaded loadDeployment(const std::string& configDir);
    static Loaded parseDeployment(const std::string& xmlText);
    // Whether `url` may be used as a server address: https, or http to a loopback host.
    static Expected<void> checkServerURL(const std::string& url);

    explicit WebApi(DeploymentSettings settings = {}, std::string environment = "PRODUCTION");

    const DeploymentSettings& settings() const { return _settings; }
    bool development() const { return _environment == "DEVELOPMENT"; }
    std::string catalogueBase() const;
    std::string apiBase() const;

    std::string filterBrandsURL(const std::string& project) const;
    std::string featuredScrollerURL(const std::string& project) const;
    std::string featuredPanelsURL(const std::string& project, const std::string& featured) const;
    std::string emailBodyURL(const std::string& project) const;
    // imageType is SCOUT or SHARE.
    std::string uploadURL(int64_t userID, const std::string& imageType, int64_t appID,
                          const std::string& guid) const;

    // The brand filter keeps and draws at most this many names, the first ones of the answer, and
    // skips a name longer than MAX_BRAND_NAME_BYTES (no brand is called that): a catalogue of a
    // few hundred brands fits, a flood does not cost the menu its frame rate or the app its memory.
    static constexpr size_t MAX_BRANDS = 500;
    static constexpr size_t MAX_BRAND_NAME_BYTES = 200;

    // The texts of the list under `key` of a JSON object (other items skipped); an error for
    // anything else. The brands are bounded as above.
    static Expected<std::vector<std::string>> parseBrands(const std::string& json);   // "brands"
    static Expected<std::vector<std::string>> parseFeatured(const std::string& json); // "featured"

    struct Panel {
        std::string file;
        std::string makeupArea;
        std::string company;
        uint32_t hex = 0;
        std::string current;
        int64_t types = 0;
    };
    // The `panel` children of the root element, in order; an error for an unreadable document.
    static Expected<std::vector<Panel>> parsePanels(const std::string& xml);

    struct ShareTexts {
        std::string emailSubject;
        std::string emailBody;
        std::string facebookMessage;
    };
    // Texts that are missing or not strings are empty; an error for anything but a JSON object.
    static Expected<ShareTexts> parseShareTexts(const std::string& json);

    // The address of the uploaded file (the `file` child) when the root attribute stat is "ok".
    static Expected<std::string> parseUploadReply(const std::string& xml);

    // A colour written in decimal or as "0x" + hexadecimal; anything else gives 0.
    static uint32_t parseColor(const std::string& text);

private:
    DeploymentSettings _settings;
    std::string _environment;
};

} // namespace veluna
