/*
 * Runs the program headless and judges its startup by what it leaves behind: the exit code, the
 * printed output, screenshots and JSON dumps. Each test goes through a FlowRun, which takes either
 * a device with a script or a raw argument list, and then reads back the files that run wrote. A
 * script has to wait for a screen or alert before dumping it. The tests check the exit code before
 * opening files, because a failed run may not have written them.
 */
#include <gtest/gtest.h>

#include "FlowRun.h"

using namespace flows;

TEST(StartupFlow, SplashMatchesTheScreenShape) {
    struct Case {
        const char* device;
        int width, height;
        // True when bgWide is expected in place of bg. The ratio 1024 / 768 is about 1.33 and
        // counts as narrow, while 1280 / 720 and 1136 / 640 are both about 1.78.
        bool wide;
    };
    const Case cases[] = {
        {"ipad2", 768, 1024, false},
        {"android-720", 720, 1280, true},
        {"iphone5", 640, 1136, true},
    };
    for (const auto& c : cases) {
        FlowRun run;
        auto r = run.script(c.device, "wait-for Splash\nwait 300\nscreenshot shot.png\n"
                                      "dump tree.json\nmodel model.json\nquit\n");
        ASSERT_EQ(r.exitCode, 0) << c.device << ": " << r.output;
        EXPECT_EQ(run.pngSize("shot.png"), std::make_pair(c.width, c.height)) << c.device;
        auto tree = run.json("tree.json");
        const auto* bg = findPath(tree, "MultiDevice/Splash/bg");
        const auto* bgWide = findPath(tree, "MultiDevice/Splash/bgWide");
        // Both nodes must be in the dump although one of them is hidden. The pointers are
        // dereferenced below, so a missing node has to end the test here.
        ASSERT_TRUE(bg && bgWide) << c.device;
        EXPECT_EQ((*bg)["visible"], !c.wide) << c.device;
        EXPECT_EQ((*bgWide)["visible"], c.wide) << c.device;
        EXPECT_EQ((*findPath(tree, "MultiDevice/Splash"))["type"], "Splash");
        // The shown picture covers the screen.
        const auto& shown = c.wide ? *bgWide : *bg;
        EXPECT_NEAR(shown["bounds"][2].get<double>(), c.width, 1) << c.device;
        EXPECT_NEAR(shown["bounds"][3].get<double>(), c.height, 1) << c.device;
        auto model = run.json("model.json");
        EXPECT_EQ(model["isWidescreen"], c.wide) << c.device;
    }
}

TEST(StartupFlow, ScriptErrorsStopTheRunNamingTheLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"wait 10\nfly away\n", "line 2: fly: unknown command"},
        {"wait-for Nothing 300\n", "line 1: wait-for: \"Nothing\" not found within 300 ms"},
        {"tap\n", "line 1: tap: usage"},
    };
    for (const auto& c : cases) {
        FlowRun run;
        auto r = run.script("ipad2", c.script);
        EXPECT_NE(r.exitCode, 0) << c.script;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    FlowRun run;
    // A script that cannot be found must fail the run as well, with the file's name in the output.
    auto r = run.run({"--headless", "--script", "missing.script"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("missing.script"), std::string::npos) << r.output;
}

TEST(StartupFlow, NoNetworkAlertIsDumpedAndAnswered) {
    FlowRun run;
    // The first press happens while the network is still off, so the alert must be present again
    // in still.json. Only the press that follows "network on" makes it go away.
    auto r = run.script("android-720",
                        "wait-for alert 5000\ndump offline.json\nalert-press 1\nwait 100\n"
                        "dump still.json\nnetwork on\nalert-press 1\nwait 100\ndump online.json\n",
                        {"--network", "off"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto offline = run.json("offline.json");
    const auto* alert = findPath(offline, "alert");
    ASSERT_TRUE(alert) << offline.dump(1);
    EXPECT_EQ((*alert)["title"], "No Network Available");
    EXPECT_EQ((*alert)["message"], "Veluna requires network access.");
    EXPECT_EQ((*alert)["buttons"], nlohmann::json({"Try Again"}));
    EXPECT_TRUE(findPath(run.json("still.json"), "alert")) << "still offline";
    EXPECT_FALSE(findPath(run.json("online.json"), "alert"));
}

TEST(StartupFlow, BackKeyReachesTheAppAndIsPrevented) {
    FlowRun run;
    auto r = run.script("android-720", "wait-for Splash\nkey back\nkey back\ndump tree.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = run.json("tree.json");
    // The second press shows that the first one did not end the app, as an unprevented back key
    // would. Both must be counted and both prevented.
    EXPECT_EQ(tree["device"]["backKeys"]["pressed"], 2);
    EXPECT_EQ(tree["device"]["backKeys"]["prevented"], 2);
    EXPECT_TRUE(findPath(tree, "MultiDevice/Splash")) << "the app is still running";
}

TEST(StartupFlow, UnknownDeviceListsTheProfiles) {
    FlowRun run;
    auto r = run.run({"--headless", "--device", "nokia3310"});
    EXPECT_NE(r.exitCode, 0);
    for (const char* name :
         {"iphone4", "iphone5", "ipad2", "ipad-retina", "android-720", "android-1080"}) {
        EXPECT_NE(r.output.find(name), std::string::npos) << r.output;
    }
}

TEST(StartupFlow, DemoWritesScreensIntoTheOutputFolder) {
    FlowRun run;
    // With the network off, the second picture is the alert. Both pictures take the 640 by 960
    // pixels of the chosen device.
    auto r = run.run({"--headless", "--device", "iphone4", "--data-dir", run.file("data"),
                      "--network", "off", "--out", run.file("out")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(run.pngSize("out/1-splash.png"), std::make_pair(640, 960)) << r.output;
    EXPECT_EQ(run.pngSize("out/2-alert.png"), std::make_pair(640, 960)) << r.output;
}
