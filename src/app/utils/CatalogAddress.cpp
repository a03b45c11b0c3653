/*
 * Turns a catalogue picture address into the requests it is loaded with. first() builds and keeps
 * the encoded address and returns it encoded once more; next() then offers the thumbnail at most
 * once, so first() has to be called before next().
 */
#include "app/utils/CatalogAddress.h"

#include <cctype>
#include <string_view>

#include "app/utils/AMFPHP.h"
#include "platform/device/Device.h"

namespace veluna::CatalogAddress {

std::string encodeURI(const std::string& text) {
    static constexpr const char* HEX = "0123456789ABCDEF";
    static constexpr std::string_view KEPT = "-_.!~*'();/?:&=+$,@#";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // isalnum follows the locale, so the 0x80 bound keeps bytes of multi-byte characters
        // escaped.
        if ((std::isalnum(c) && c < 0x80) || KEPT.find(char(c)) != std::string_view::npos) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}

std::string productImageURL(const std::string& address) {
    std::string url = encodeURI(address);
    url = AMFPHP::replaceAll(url, "%C2%96", "\u2013");
    url = AMFPHP::replaceAll(url, "%C2%B0", "\u00B0");
    return url;
}

std::string PictureAttempts::first(const std::string& address) {
    _url = productImageURL(address);
    _triedThumbnail = false;
    if (!Device::isWebAddress(_url)) {
        _triedThumbnail = true;
        return {};
    }
    // '%' is not kept, so "a b" is held as "a%20b" and requested as "a%2520b".
    return encodeURI(_url);
}

std::string PictureAttempts::next() {
    if (_triedThumbnail || _url.find("catalog/") == std::string::npos) return {};
    _triedThumbnail = true;
    return AMFPHP::replaceAll(_url, "catalog/", "catalog/th_");
}

} // namespace veluna::CatalogAddress
