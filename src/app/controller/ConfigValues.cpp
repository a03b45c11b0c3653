#include "app/controller/ConfigValues.h"

#include <charconv>
#include <cmath>
#include <string>

#include <algorithm>

#include "app/types/Product.h"

namespace veluna {

namespace {

std::string_view trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

} // namespace

std::optional<double> parseRealSetting(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // from_chars accepts a minus sign but no plus, so a leading plus is cut first: "+0.5" gives
    // 0.5.
    if (text.front() == '+') text.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must use up the whole text: "0.5x" is refused, not read as 0.5.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

uint32_t parseColorSetting(std::string_view text) {
    text = trim(text);
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // A bare "0x" has no digits left here and gives 0.
    if (text.empty()) return 0;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return v;
}

std::vector<std::string> tryOnClasses(const pugi::xml_document* ui) {
    std::vector<std::string> out;
    if (!ui) return out;
    std::string value;
    bool found = false;
    for (pugi::xml_node n : ui->document_element().children("ui"))
        if (std::string_view(n.attribute("attribute").value()) == "classes") {
            value = n.attribute("value").value();
            found = true;
        }
    if (!found) return out;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string token = value.substr(start, comma - start);
        // Only the tokens that create a renderer in the product table are kept.
        if (findProductByClass(token) != nullptr &&
            std::find(out.begin(), out.end(), token) == out.end())
            out.push_back(token);
        start = comma + 1;
    }
    return out;
}

AmfSettings amfSettings(const pugi::xml_document* amf) {
    AmfSettings out;
    if (!amf) return out;
    int position = 0;
    for (pugi::xml_node n : amf->document_element().children("amf")) {
        if (position == 0) out.gateway = n.attribute("value").value();
        if (position == 1) out.prefix = n.attribute("value").value();
        if (++position == 2) break;
    }
    return out;
}

} // namespace veluna
