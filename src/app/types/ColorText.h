#pragma once
// Colours are 24-bit 0xRRGGBB numbers. As text they are hexadecimal digits without prefix.

#include <cstdint>
#include <string>
#include <string_view>

namespace veluna {

// Reads `text` as the number "0x" + text; text that is not hexadecimal (or is empty, or does not
// fit 32 bits) gives 0.
uint32_t colorFromHexText(std::string_view text);
// Lower-case hexadecimal without prefix or leading zeros: 0x81202C gives "81202c", 0 gives "0".
std::string colorToHexText(uint32_t color);
// The first character upper-case and all others lower-case, then "Lip gloss" becomes "Lip Gloss".
std::string upperCaseFirstLetter(std::string_view text);

} // namespace veluna
