#include <gtest/gtest.h>

#include "platform/backend/LaunchOptions.h"

using namespace veluna;

TEST(LaunchOptions, DeviceAndOverrides) {
    LaunchOptions o;
    std::string error;
    // Overrides apply to the chosen device whatever their order on the line.
    ASSERT_TRUE(LaunchOptions::parse({"--screen", "800x1000", "--device", "android-720",
                                      "--network", "off", "--headless", "--quit-after", "2000"},
                                     o, &error))
        << error;
    EXPECT_EQ(o.profile.name, "android-720");
    EXPECT_EQ(o.profile.width, 800);
    EXPECT_EQ(o.profile.height, 1000);
    EXPECT_EQ(o.profile.dpi, 320);
    EXPECT_FALSE(o.networkUp);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.quitAfterMs, 2000);
}

TEST(LaunchOptions, RejectsBadLines) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--device", "nokia"}, "ipad-retina"},   {{"--device"}, "--device"},
        {{"--network", "maybe"}, "on or off"},    {{"--screen", "big"}, "--screen"},
        {{"--quit-after", "-5"}, "--quit-after"}, {{"--frobnicate"}, "--frobnicate"},
    };
    for (const auto& c : cases) {
        LaunchOptions o;
        std::string error;
        EXPECT_FALSE(LaunchOptions::parse(c.args, o, &error)) << c.args[0];
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}
