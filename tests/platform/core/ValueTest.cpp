/*
 * Pins down how the dynamic value type behaves: conversions fall back to zero instead of failing,
 * containers are shared until cloned, and malformed JSON comes back as an error.
 */
#include <gtest/gtest.h>

#include "platform/core/Value.h"

using veluna::Value;
using veluna::ValueDict;
using veluna::ValueList;

TEST(Value, KindsAndLenientConversions) {
    struct Case {
        Value v;
        int64_t asInt;
        double asReal;
        std::string asText;
    };
    // Text counts as a number only when the whole of it is numeric, so "12abc" gives 0 and not 12.
    // Fractions are cut off: 2.5 and "1.5" become 2 and 1.
    const Case cases[] = {
        {Value(), 0, 0.0, ""},         {Value(nullptr), 0, 0.0, "null"},
        {Value(true), 1, 1.0, "true"}, {Value(42), 42, 42.0, "42"},
        {Value(2.5), 2, 2.5, "2.5"},   {Value(3.0), 3, 3.0, "3"},
        {Value("17"), 17, 17.0, "17"}, {Value("1.5"), 1, 1.5, "1.5"},
        {Value("abc"), 0, 0.0, "abc"}, {Value("12abc"), 0, 0.0, "12abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.toInt(), c.asInt) << c.asText;
        EXPECT_DOUBLE_EQ(c.v.toReal(), c.asReal) << c.asText;
        EXPECT_EQ(c.v.toText(), c.asText);
    }
    EXPECT_TRUE(Value().isUndefined());
    EXPECT_TRUE(Value().isNil());
    EXPECT_TRUE(Value(nullptr).isNil());
    EXPECT_FALSE(Value(0).isNil());
}

TEST(Value, ContainersShareUntilCloned) {
    Value d = Value::dict();
    Value alias = d;
    alias.set("lipstick", Value::list({Value(1), Value("a")}));
    EXPECT_TRUE(d.has("lipstick"));
    EXPECT_TRUE(d.sameObject(alias));

    Value copy = d.clone();
    EXPECT_FALSE(copy.sameObject(d));
    EXPECT_EQ(copy, d);
    copy.set("other", 1);
    EXPECT_FALSE(d.has("other"));
}

TEST(Value, MissingEntriesAreUndefinedNotErrors) {
    Value l = Value::list({Value(1)});
    EXPECT_TRUE(l[5].isUndefined());
    EXPECT_TRUE(l["key"].isUndefined());
    // A plain number has no entries, so indexing it gives undefined and its size is 0.
    Value n = 3;
    EXPECT_TRUE(n[0].isUndefined());
    EXPECT_EQ(n.size(), 0u);
}

TEST(Value, JsonRoundTripAndHostileText) {
    Value v = Value::dict({{"a", Value::list({1, 2.5, "x", true, nullptr})}, {"b", Value::dict()}});
    auto back = Value::parseJson(v.dumpJson());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, v);

    auto truncated = Value::parseJson("{\"a\": [1, 2");
    EXPECT_FALSE(truncated);
    EXPECT_FALSE(truncated.error().empty());
    // A parser that recursed once per bracket without a depth limit could run out of stack here.
    std::string deep(100000, '[');
    EXPECT_FALSE(Value::parseJson(deep));
}

TEST(Value, NumbersCompareByValue) {
    EXPECT_EQ(Value(2), Value(2.0));
    // Equality does not convert text, although toInt() on "2" would.
    EXPECT_FALSE(Value(2) == Value("2"));
}
