/*
 * Checks the lookup of built-in device profiles by name and the flag and value pairs that adjust
 * one. The override tests dereference the lookup into a local DeviceProfile, so what they change
 * is their own copy and the next lookup starts from the stock values.
 */
#include <gtest/gtest.h>

#include "platform/device/DeviceProfile.h"

using namespace veluna;

TEST(DeviceProfile, ShipsTheStandardDevices) {
    struct Case {
        const char* name;
        int width, height, dpi;
        bool ios;
    };
    const Case cases[] = {
        {"iphone4", 640, 960, 326, true},       {"iphone5", 640, 1136, 326, true},
        {"ipad2", 768, 1024, 132, true},        {"ipad-retina", 1536, 2048, 264, true},
        {"android-720", 720, 1280, 320, false}, {"android-1080", 1080, 1920, 480, false},
    };
    for (const auto& c : cases) {
        auto p = DeviceProfile::find(c.name);
        // Stops the test on an unknown name, before the lines below dereference the empty result.
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->width, c.width) << c.name;
        EXPECT_EQ(p->height, c.height) << c.name;
        EXPECT_EQ(p->dpi, c.dpi) << c.name;
        // The manufacturer text must contain "iOS" exactly when the row's flag is set, so an
        // Android profile that mentions it fails too.
        EXPECT_EQ(p->manufacturer.find("iOS") != std::string::npos, c.ios) << c.name;
        EXPECT_GT(p->sdkLevel, 0) << c.name;
        EXPECT_FALSE(p->osVersion.empty()) << c.name;
    }
    auto android = DeviceProfile::find("android-720");
    EXPECT_EQ(android->sdkLevel, 22);
    EXPECT_EQ(android->osVersion, "5.1");
    EXPECT_FALSE(DeviceProfile::find("nokia3310"));
    EXPECT_NE(DeviceProfile::namesText().find("ipad-retina"), std::string::npos);
}

TEST(DeviceProfile, OverridesAreCheckedAndApplied) {
    struct Case {
        const char* flag;
        const char* value;
        bool ok;
    };
    // A screen size needs two positive numbers joined by "x" with nothing after them: "8x9z" fails
    // on its tail and "99999x1" on its width. The last row fails because the flag itself is
    // unknown.
    const Case cases[] = {
        {"--screen", "800x1000", true},
        {"--screen", "800", false},
        {"--screen", "0x100", false},
        {"--screen", "x100", false},
        {"--screen", "99999x1", false},
        {"--screen", "8x9z", false},
        {"--dpi", "160", true},
        {"--dpi", "-3", false},
        {"--dpi", "", false},
        {"--sdk", "23", true},
        {"--sdk", "abc", false},
        {"--os", "6.0", true},
        {"--manufacturer", "Apple iOS", true},
        {"--colour", "red", false},
    };
    for (const auto& c : cases) {
        DeviceProfile p = *DeviceProfile::find("android-720");
        auto applied = p.applyOverride(c.flag, c.value);
        EXPECT_EQ(applied.ok(), c.ok) << c.flag << " " << c.value << ": " << applied.error();
    }
    // One profile takes four overrides in a row, which shows that a later one keeps what the
    // earlier ones set.
    DeviceProfile p = *DeviceProfile::find("android-720");
    ASSERT_TRUE(p.applyOverride("--screen", "800x1000"));
    ASSERT_TRUE(p.applyOverride("--dpi", "160"));
    ASSERT_TRUE(p.applyOverride("--sdk", "23"));
    ASSERT_TRUE(p.applyOverride("--os", "6.0"));
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 1000);
    EXPECT_EQ(p.dpi, 160);
    EXPECT_EQ(p.sdkLevel, 23);
    EXPECT_EQ(p.osVersion, "6.0");
    // A rejected value leaves the profile as it was.
    EXPECT_FALSE(p.applyOverride("--screen", "12x"));
    EXPECT_EQ(p.width, 800);
}
