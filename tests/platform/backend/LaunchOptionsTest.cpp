/*
 * Parses command lines into LaunchOptions and checks both outcomes: the filled options, or an
 * error text that tells the user what was wrong.
 */
#include <gtest/gtest.h>

#include "platform/backend/LaunchOptions.h"

using namespace veluna;

TEST(LaunchOptions, DeviceAndOverrides) {
    // Overrides apply to the chosen device whatever their order on the line.
    auto parsed = LaunchOptions::parse({"--screen", "800x1000", "--device", "android-720",
                                        "--network", "off", "--headless", "--quit-after", "2000"});
    ASSERT_TRUE(parsed) << parsed.error();
    const LaunchOptions& o = *parsed;
    EXPECT_EQ(o.profile.name, "android-720");
    EXPECT_EQ(o.profile.width, 800);
    EXPECT_EQ(o.profile.height, 1000);
    // No argument sets the dpi, so it still comes from the android-720 profile after --screen has
    // replaced the size.
    EXPECT_EQ(o.profile.dpi, 320);
    EXPECT_FALSE(o.networkUp);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.quitAfterMs, 2000);
}

TEST(LaunchOptions, RejectsBadLines) {
    struct Case {
        std::vector<std::string> args;
        // Text the error must contain: the offending option, the accepted values, or for an
        // unknown device one of the names that would work.
        const char* mentions;
    };
    const Case cases[] = {
        {{"--device", "nokia"}, "ipad-retina"},   {{"--device"}, "--device"},
        {{"--network", "maybe"}, "on or off"},    {{"--screen", "big"}, "--screen"},
        {{"--quit-after", "-5"}, "--quit-after"}, {{"--frobnicate"}, "--frobnicate"},
    };
    for (const auto& c : cases) {
        auto parsed = LaunchOptions::parse(c.args);
        // The first argument labels the failure, so a case needs at least one.
        EXPECT_FALSE(parsed) << c.args[0];
        EXPECT_NE(parsed.error().find(c.mentions), std::string::npos) << parsed.error();
    }
}
