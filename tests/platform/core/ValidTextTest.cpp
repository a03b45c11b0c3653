#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/core/ValidText.h"

using namespace veluna;

namespace {
const std::string R = "\xEF\xBF\xBD"; // U+FFFD
}

TEST(ValidText, InvalidBytesBecomeReplacementCharactersAndValidTextStays) {
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"ASCII", "Rouge 81", "Rouge 81"},
        {"two-, three- and four-byte characters", "Cr\xC3\xA8me \xE2\x82\xAC \xF0\x9F\x92\x84",
         "Cr\xC3\xA8me \xE2\x82\xAC \xF0\x9F\x92\x84"},
        {"bytes FF FE", "A\xFF\xFE", "A" + R + R},
        {"a stray Latin-1 byte", "127.0.0.1\xB1", "127.0.0.1" + R},
        {"a lone continuation byte", "\x80x", R + "x"},
        {"a truncated sequence at the end", "ab\xE2\x82", "ab" + R + R},
        {"a truncated sequence before ASCII", "\xC3z", R + "z"},
        {"an overlong slash", "\xC0\xAF", R + R},
        {"an overlong three-byte form", "\xE0\x80\xAF", R + R + R},
        {"a surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"NUL is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validUtf8(c.in), c.out) << c.what;
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out) << c.what;
        EXPECT_TRUE(isValidUtf8(validUtf8(c.in))) << c.what;
    }
}

TEST(ValidText, ValuesAreMadeValidThroughListsDictionariesAndKeys) {
    Value record = Value::list({Value("Brand \xFF\xFE"), Value(int64_t(7)), Value(1.5),
                                Value::dict({{"k\xB1", Value("v\x80")}, {"ok", Value(true)}})});
    Value valid = withValidText(record);
    EXPECT_EQ(valid[0].toText(), "Brand " + R + R);
    EXPECT_EQ(valid[1].toInt(), 7);
    EXPECT_EQ(valid[2].toReal(), 1.5);
    EXPECT_EQ(valid[3]["k" + R].toText(), "v" + R);
    EXPECT_TRUE(valid[3]["ok"].toBool());
    // The JSON writer that refused the record takes the result.
    EXPECT_NO_THROW((void)valid.toJson().dump());
}
