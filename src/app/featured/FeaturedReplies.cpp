#include "app/featured/FeaturedReplies.h"

#include <charconv>

#include <pugixml.hpp>

#include "app/types/Product.h"
#include "platform/core/ValidText.h"
#include "platform/net/Url.h"

namespace veluna {

namespace {

// An unsigned colour in decimal or "0x" + hexadecimal that fits 32 bits; parseColor alone cannot
// tell a written 0 from text it could not read.
bool readableColor(const std::string& text) {
    // A bare "0x" is too short to count as hexadecimal; it is then read as decimal, stops at the x
    // and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    // Wider than the 32 bits allowed, so 4294967296 is parsed in full and then refused by the
    // range test.
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(begin, end, v, hex ? 16 : 10);
    return begin != end && ec == std::errc() && p == end && v <= 0xffffffffu;
}

// The whole text must be a number: "12a", " 12" and empty text fail and leave `out` untouched.
bool readInt(const std::string& text, int64_t& out) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size()) return false;
    out = v;
    return true;
}

} // namespace

Expected<std::vector<WebApi::Panel>> FeaturedReplies::readPanels(const std::string& xml) {
    pugi::xml_document doc;
    const std::string valid = validUtf8(xml);
    pugi::xml_parse_result parsed = doc.load_buffer(valid.data(), valid.size());
    if (!parsed || !doc.document_element())
        return Unexpected(std::string("the featured panels reply is not XML: ") +
                          (parsed ? "no root element" : parsed.description()));
    std::vector<WebApi::Panel> out;
    static const char* const ATTRIBUTES[] = {"file", "makeupArea", "company",
                                             "hex",  "current",    "types"};
    for (pugi::xml_node n : doc.document_element().children("panel")) {
        if (out.size() == MAX_PANELS) break;
        bool whole = true;
        for (const char* a : ATTRIBUTES) whole = whole && n.attribute(a);
        WebApi::Panel p;
        const std::string hex = n.attribute("hex").as_string();
        whole = whole && readableColor(hex) && readInt(n.attribute("types").as_string(), p.types);
        p.makeupArea = n.attribute("makeupArea").as_string();
        p.current = n.attribute("current").as_string();
        // The type must be one the try-on knows, or scouting the panel would leave nothing to draw.
        whole = whole && p.types >= 0 && p.types <= 1000 &&
                findProduct(static_cast<AssetType>(p.types)) != nullptr;
        if (!whole || p.makeupArea.empty() || p.current.empty()) continue;
        p.file = n.attribute("file").as_string();
        p.company = n.attribute("company").as_string();
        p.hex = WebApi::parseColor(hex);
        out.push_back(std::move(p));
    }
    return out;
}

Expected<std::vector<std::string>> FeaturedReplies::readCollections(const std::string& json) {
    auto list = WebApi::parseFeatured(json);
    if (!list) return Unexpected(list.error());
    std::vector<std::string> out;
    for (std::string& name : *list) {
        if (out.size() == MAX_COLLECTIONS) break;
        if (!name.empty()) out.push_back(std::move(name));
    }
    return out;
}

bool FeaturedReplies::isWebAddress(const std::string& address) {
    const std::string scheme = Url::scheme(address);
    return (scheme == "http" || scheme == "https") && !Url::host(address).empty();
}

} // namespace veluna
