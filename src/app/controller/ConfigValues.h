#pragma once
// Conversions of settings.xml values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace veluna {

// A real number; the whole text (surrounding blanks aside) must be one. Anything else, including
// the empty text, infinities and not-a-number, gives nullopt.
std::optional<double> parseRealSetting(std::string_view text);
// An unsigned 32-bit colour: text beginning "0x" (or "0X") is hexadecimal, other text decimal;
// unreadable or out-of-range text gives 0. "204" gives 0xCC.
uint32_t parseColorSetting(std::string_view text);

// The product classes of ui.xml's last "classes" entry that have a try-on renderer, in the
// entry's order without repeats; other tokens (e.g. "lipliner") are dropped. No entry, or no
// document, gives an empty list.
std::vector<std::string> tryOnClasses(const pugi::xml_document* ui);

// The remoting gateway URL and service prefix: the `value` of amf.xml's first and second `amf`
// elements, whatever their `attribute` says. Missing elements give empty texts.
struct AmfSettings {
    std::string gateway;
    std::string prefix;
};
AmfSettings amfSettings(const pugi::xml_document* amf);

} // namespace veluna
