#include "app/utils/WebApi.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/core/ValidText.h"
#include "platform/net/Url.h"

namespace veluna {

namespace {

// A whole-text integer in [min, max], or false.
bool parseLong(const std::string& text, long min, long max, long& out) {
    long v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be consumed, so "10000ms" is refused because reading stops at the m.
    // `out` is written only on success, which is how callers keep their default.
    if (ec != std::errc() || p != text.data() + text.size() || v < min || v > max) return false;
    out = v;
    return true;
}

Expected<std::vector<std::string>> parseTextList(const std::string& json, const char* key,
                                                 size_t maxItems = SIZE_MAX,
                                                 size_t maxItemBytes = SIZE_MAX) {
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains(key) || !j[key].is_array())
        return Unexpected(std::string("not a JSON object with a list under \"") + key + "\"");
    std::vector<std::string> items;
    for (const auto& e : j[key]) {
        if (items.size() >= maxItems) break;
        if (e.is_string() && e.get_ref<const std::string&>().size() <= maxItemBytes)
            items.push_back(e.get<std::string>());
    }
    return items;
}

} // namespace

Expected<void> WebApi::checkServerURL(const std::string& url) {
    const std::string scheme = Url::scheme(url);
    const std::string host = Url::host(url);
    // The host is checked first, so a text without one is reported as no address at all, whatever
    // its scheme.
    if (host.empty()) return Unexpected("\"" + url + "\" is not a server address");
    if (scheme == "https") return {};
    if (scheme == "http") {
        if (Url::isLoopbackHost(host)) return {};
        return Unexpected("\"" + url +
                          "\" uses plain http to a host that is not loopback; use https");
    }
    return Unexpected("\"" + url + "\" is neither https nor http");
}

WebApi::Loaded WebApi::parseDeployment(const std::string& xmlText) {
    Loaded out;
    pugi::xml_document doc;
    const std::string valid = validUtf8(xmlText);
    pugi::xml_parse_result parsed = doc.load_buffer(valid.data(), valid.size());
    if (!parsed) {
        out.error =
            std::string("deployment settings are not readable XML: ") + parsed.description();
        return out;
    }
    pugi::xml_node root = doc.child("config");
    if (!root) {
        out.error = "deployment settings have no config element";
        return out;
    }
    std::vector<std::string> errors;
    DeploymentSettings& s = out.settings;
    for (pugi::xml_node n : root.children("setting")) {
        const std::string name = n.attribute("attribute").as_string();
        const std::string value = n.attribute("value").as_string();
        std::string* url = name == "catalogueURL"              ? &s.catalogueURL
                           : name == "catalogueURLDevelopment" ? &s.catalogueURLDevelopment
                           : name == "apiURL"                  ? &s.apiURL
                           : name == "apiURLDevelopment"       ? &s.apiURLDevelopment
                           : name == "metricsURL"              ? &s.metricsURL
                                                               : nullptr;
        if (url) {
            if (auto checked = checkServerURL(value)) {
                *url = value;
            } else {
                errors.push_back(name + ": " + checked.error());
                out.refusedAddresses += (out.refusedAddresses.empty() ? "" : "; ") + errors.back();
            }
        } else if (name == "connectTimeoutMs" || name == "totalTimeoutMs") {
            long& field = name == "connectTimeoutMs" ? s.connectTimeoutMs : s.totalTimeoutMs;
            if (!parseLong(value, 1, 3600000, field))
                errors.push_back(name + ": \"" + value + "\" is not a time in milliseconds");
        }
    }
    for (size_t i = 0; i < errors.size(); ++i) out.error += (i ? "; " : "") + errors[i];
    return out;
}

WebApi::Loaded WebApi::loadDeployment(const std::string& configDir) {
    const std::string path = configDir + "/" + FILE_NAME;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Loaded out;
        out.error = "cannot read " + path + "; using the default deployment settings";
        return out;
    }
    std::ostringstream text;
    text << in.rdbuf();
    Loaded out = parseDeployment(text.str());
    // The path is put in front only when something went wrong, because an empty error is the sign
    // of a clean read.
    if (!out.error.empty()) out.error = path + ": " + out.error;
    return out;
}

WebApi::WebApi(DeploymentSettings settings, std::string environment)
    : _settings(std::move(settings)), _environment(std::move(environment)) {}

std::string WebApi::catalogueBase() const {
    // Only the exact text "DEVELOPMENT" selects the development host; any other environment text
    // falls back to production.
    return development() ? _settings.catalogueURLDevelopment : _settings.catalogueURL;
}

std::string WebApi::apiBase() const {
    return development() ? _settings.apiURLDevelopment : _settings.apiURL;
}

std::string WebApi::filterBrandsURL(const std::string& project) const {
    return catalogueBase() + "/api/get_filter_brands.php?product=" + Url::encode(project);
}

std::string WebApi::featuredScrollerURL(const std::string& project) const {
    return catalogueBase() + "/api/get_featured_scroller.php?product=" + Url::encode(project);
}

std::string WebApi::featuredPanelsURL(const std::string& project,
                                      const std::string& featured) const {
    return catalogueBase() + "/api/get_featured_panels.php?product=" + Url::encode(project) +
           "&featured=" + Url::encode(featured);
}

std::string WebApi::emailBodyURL(const std::string& project) const {
    return catalogueBase() + "/api/get_email_body_android.php?product=" + Url::encode(project);
}

std::string WebApi::uploadURL(int64_t userID, const std::string& imageType, int64_t appID,
                              const std::string& guid) const {
    // The text values are percent-encoded so that a character such as '&' in them cannot start a
    // new parameter; the numbers consist of digits and perhaps a minus sign and need no encoding.
    return apiBase() + "/services/Rest_VS/index.php?prod&method=krx.user.uploadImages&userID=" +
           std::to_string(userID) + "&imageType=" + Url::encode(imageType) +
           "&fileType=jpg&appID=" + std::to_string(appID) + "&guid=" + Url::encode(guid) +
           "&parentImgID=-1";
}

Expected<std::vector<std::string>> WebApi::parseBrands(const std::string& json) {
    return parseTextList(json, "brands", MAX_BRANDS, MAX_BRAND_NAME_BYTES);
}

Expected<std::vector<std::string>> WebApi::parseFeatured(const std::string& json) {
    return parseTextList(json, "featured");
}

uint32_t WebApi::parseColor(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // from_chars does not accept a "0x" prefix even in base 16, so it is stepped over. "0x81202C"
    // and "8462380" give the same colour.
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(begin, end, v, hex ? 16 : 10);
    // The value is read into 64 bits so that one above 0xffffffff is seen and refused instead of
    // being cut down to another colour. "0x" alone is read as decimal, stops at the x and gives 0.
    if (ec != std::errc() || p != end || begin == end || v > 0xffffffffu) return 0;
    return static_cast<uint32_t>(v);
}

Expected<std::vector<WebApi::Panel>> WebApi::parsePanels(const std::string& xml) {
    std::vector<Panel> out;
    pugi::xml_document doc;
    const std::string valid = validUtf8(xml);
    if (!doc.load_buffer(valid.data(), valid.size())) return Unexpected("panels are not XML");
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node n : root.children("panel")) {
        Panel p;
        p.file = n.attribute("file").as_string();
        p.makeupArea = n.attribute("makeupArea").as_string();
        p.company = n.attribute("company").as_string();
        p.hex = parseColor(n.attribute("hex").as_string());
        p.current = n.attribute("current").as_string();
        long types = 0;
        if (parseLong(n.attribute("types").as_string(), -1000000, 1000000, types)) p.types = types;
        out.push_back(std::move(p));
    }
    return out;
}

Expected<WebApi::ShareTexts> WebApi::parseShareTexts(const std::string& json) {
    ShareTexts out;
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Unexpected("share texts are not a JSON object");
    auto text = [&](const char* key) {
        auto it = j.find(key);
        // The type is tested before get(), which would throw for a value that is not a string.
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    out.emailSubject = text("email_subject");
    out.emailBody = text("email_body");
    out.facebookMessage = text("facebook_message");
    return out;
}

Expected<std::string> WebApi::parseUploadReply(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) return Unexpected("upload reply is not XML");
    pugi::xml_node root = doc.document_element();
    std::string stat = root.attribute("stat").as_string();
    // A root without a stat attribute reads as an empty text and is refused as well.
    if (stat != "ok") return Unexpected("upload refused (stat \"" + stat + "\")");
    // An accepted reply without a file child gives an empty text as a success, so a caller that
    // needs the address has to check for that.
    return std::string(root.child("file").text().as_string());
}

} // namespace veluna
