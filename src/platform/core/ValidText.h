#pragma once
// Text from outside (remote answers, configuration files) as valid UTF-8: every byte sequence that
// is not a well-formed UTF-8 character (a stray continuation byte, a truncated or overlong
// sequence, a surrogate, a code point above U+10FFFF, bytes FE and FF) becomes one U+FFFD
// replacement character per offending byte, and everything valid is kept as it is. Whatever holds
// the result can be written as JSON, drawn or stored without a second check.

#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace veluna {

// Whether `text` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view text);
// `text` with every invalid byte replaced as above (the same text when it is valid).
std::string validUtf8(std::string_view text);
// `value` with every text, and every dictionary key, made valid as above.
Value withValidText(const Value& value);

} // namespace veluna
