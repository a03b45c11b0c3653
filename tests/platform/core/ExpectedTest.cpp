/*
 * Checks a result type that holds either a value or an error message, for a copyable value, a
 * move-only value and no value at all.
 */
#include "platform/core/Expected.h"

#include <gtest/gtest.h>

#include <memory>

namespace veluna {
namespace {

Expected<int> parseDigit(char c) {
    if (c < '0' || c > '9') return Unexpected(std::string("not a digit: ") + c);
    return c - '0';
}

TEST(ExpectedTest, CarriesEitherTheValueOrTheMessage) {
    auto seven = parseDigit('7');
    ASSERT_TRUE(seven);
    EXPECT_EQ(*seven, 7);
    EXPECT_EQ(seven.error(), "");

    auto bad = parseDigit('x');
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not a digit: x");
    EXPECT_EQ(bad.valueOr(-1), -1);
}

TEST(ExpectedTest, MovesAValueThatCannotBeCopied) {
    Expected<std::unique_ptr<int>> made = std::make_unique<int>(3);
    ASSERT_TRUE(made);
    // A unique_ptr cannot be copied, so `made` is cast to an rvalue first, which lets value() give
    // the pointer away.
    std::unique_ptr<int> taken = std::move(made).value();
    EXPECT_EQ(*taken, 3);
}

TEST(ExpectedTest, VoidOutcome) {
    Expected<void> done;
    EXPECT_TRUE(done);
    Expected<void> failed = Unexpected("disk full");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "disk full");
}

} // namespace
} // namespace veluna
