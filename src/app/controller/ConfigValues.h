#pragma once
// Conversions of settings.xml values.

#include <cstdint>
#include <optional>
#include <string_view>

namespace veluna {

// A real number; the whole text (surrounding blanks aside) must be one. Anything else, including
// the empty text, infinities and not-a-number, gives nullopt.
std::optional<double> parseRealSetting(std::string_view text);
// An unsigned 32-bit colour: text beginning "0x" (or "0X") is hexadecimal, other text decimal;
// unreadable or out-of-range text gives 0. "204" gives 0xCC.
uint32_t parseColorSetting(std::string_view text);

} // namespace veluna
