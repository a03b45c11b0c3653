/*
 * Checks what becomes of raw server records: sanitize turns one value into a record of fixed
 * length and fixed types or returns nothing, and sanitizeList does this for a whole answer. The
 * colour and the colour id decide whether a record is kept, while faults in other positions are
 * replaced by empty or default values. Results are read back through the same accessors that other
 * code uses.
 */
#include "app/types/ShadeRecord.h"

#include <gtest/gtest.h>

namespace veluna {
namespace {

// Builds a raw list of the wanted length from fillers f0, f1 and so on, then sets the colour, the
// id and position 5 only where the list reaches that far. With size 4 the id argument is dropped,
// which is how the case without an id is made.
Value record(Value color, Value id, size_t size = ShadeRecord::FIELDS) {
    ValueList r(size);
    for (size_t i = 0; i < size; ++i) r[i] = Value("f" + std::to_string(i));
    if (size > 0) r[0] = std::move(color);
    if (size > 4) r[4] = std::move(id);
    if (size > 5) r[5] = Value(900);
    return Value::list(std::move(r));
}

TEST(ShadeRecord, KeepsShowableRecordsAndSkipsTheRest) {
    struct Case {
        const char* what;
        Value input;
        bool kept;
        int64_t id;
    };
    // Five positions are the shortest list that can be kept, because the id sits at position 4.
    // The number 0xC08040 has the right value but is refused, as the colour must be text.
    const Case cases[] = {
        {"a full record", record("C08040", 12), true, 12},
        {"colour id as text", record("c08040", "12"), true, 12},
        {"colour id as a whole real", record("C08040", 12.0), true, 12},
        {"five positions", record("C08040", 7, 5), true, 7},
        {"not a list", Value("C08040"), false, 0},
        {"empty list", Value::list(), false, 0},
        {"colour not hexadecimal", record("zz8040", 12), false, 0},
        {"colour too long", record("C080401", 12), false, 0},
        {"colour as a number", record(0xC08040, 12), false, 0},
        {"colour id missing", record("C08040", Value(), 4), false, 0},
        {"colour id zero", record("C08040", 0), false, 0},
        {"colour id negative", record("C08040", -3), false, 0},
        {"colour id with a fraction", record("C08040", 3.5), false, 0},
        {"colour id not a number", record("C08040", "12a"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Value> r = ShadeRecord::sanitize(c.input);
        ASSERT_EQ(r.has_value(), c.kept);
        if (!r) continue;
        EXPECT_EQ(r->size(), ShadeRecord::FIELDS);
        EXPECT_TRUE((*r)[ShadeRecord::COLOR_ID].isInt());
        EXPECT_EQ(ShadeRecord::colorId(*r), c.id);
        EXPECT_EQ(ShadeRecord::color(*r), 0xC08040u);
    }
}

TEST(ShadeRecord, GivesEveryPositionTheTypeItsReadersExpect) {
    // Thirteen positions, several holding a type that does not belong there. Wrong texts come out
    // empty, the text in the place of a number becomes -1, and the real and the dictionary become
    // null. The last two positions lie beyond FIELDS and are cut off.
    ValueList raw = {Value("81202C"),    Value(5),          Value::list(),     Value(),
                     Value(44),          Value("x"),        Value(3.0),        Value::dict(),
                     Value(true),        Value("http://i"), Value("http://a"), Value("twelfth"),
                     Value("thirteenth")};
    std::optional<Value> r = ShadeRecord::sanitize(Value::list(raw));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), ShadeRecord::FIELDS); // a favourite's area will land at position 11
    EXPECT_EQ((*r)[ShadeRecord::PRODUCT_LINE].toText(), "");
    EXPECT_EQ((*r)[ShadeRecord::SHADE_NAME].toText(), "");
    EXPECT_EQ((*r)[ShadeRecord::BRAND].toText(), "");
    EXPECT_EQ((*r)[ShadeRecord::PRODUCT_VIEW_ID].toInt(), -1);
    EXPECT_TRUE((*r)[ShadeRecord::FINISH].isNull());
    EXPECT_TRUE((*r)[ShadeRecord::UNREAD].isNull());
    EXPECT_EQ((*r)[ShadeRecord::BUY_URL].toText(), "");
    EXPECT_EQ((*r)[ShadeRecord::IMAGE_URL].toText(), "http://i");
    // The input is left as it was: the record is a fresh list.
    EXPECT_FALSE(r->sameObject(Value::list(raw)));
}

TEST(ShadeRecord, CutsLongTextsAtACharacterBoundary) {
    std::string brand;
    while (brand.size() < 3 * ShadeRecord::MAX_TEXT_BYTES) brand += "\u00e9"; // two bytes each
    brand = "x" + brand; // so that the limit falls inside a character
    Value raw = record("C08040", 3);
    raw.mutableList()[ShadeRecord::BRAND] = Value(brand);
    std::optional<Value> r = ShadeRecord::sanitize(raw);
    ASSERT_TRUE(r);
    std::string kept = ShadeRecord::text(*r, ShadeRecord::BRAND);
    EXPECT_LE(kept.size(), ShadeRecord::MAX_TEXT_BYTES);
    // After the one-byte x, each two-byte character starts at an odd offset. With a limit of 100,
    // the character at 99 and 100 would be split, so the text ends after 99 bytes, one below the
    // limit.
    EXPECT_GE(kept.size(), ShadeRecord::MAX_TEXT_BYTES - 1);
    EXPECT_EQ(brand.compare(0, kept.size(), kept), 0);
    // 0xC3 is the first of the two UTF-8 bytes of this character.
    EXPECT_NE(static_cast<unsigned char>(kept.back()), 0xC3u); // no lead byte left dangling
}

TEST(ShadeRecord, ListKeepsAnswerOrderAndDropsWhatCannotBeShown) {
    ValueList answer = {record("000001", 1), Value(7), record("nothex", 2), record("000003", 3)};
    // Two of the first four values are kept, so the total is 10002, and the last id is 100 + 9999
    // = 10099. The size shows that a long answer is not cut short.
    for (int i = 0; i < 10000; ++i) answer.push_back(record("ABCDEF", 100 + i));
    std::vector<Value> shown = ShadeRecord::sanitizeList(Value::list(answer));
    ASSERT_EQ(shown.size(), 10002u);
    EXPECT_EQ(ShadeRecord::colorId(shown[0]), 1);
    EXPECT_EQ(ShadeRecord::colorId(shown[1]), 3);
    EXPECT_EQ(ShadeRecord::colorId(shown.back()), 10099);
    EXPECT_TRUE(ShadeRecord::sanitizeList(Value("not a list")).empty());
}

} // namespace
} // namespace veluna
