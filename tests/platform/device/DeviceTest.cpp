#include <gtest/gtest.h>

#include "platform/core/EventLoop.h"
#include "platform/core/Value.h"
#include "platform/device/Device.h"
#include "platform/device/ExternalLauncher.h"
#include "platform/device/KeyboardEvent.h"

using namespace veluna;

namespace {
// Members are initialised in declaration order, so the loop exists before Device::reset runs. Each
// test gets a new fixture, and with it a device freshly reset to the same Android profile.
struct DeviceFixture : ::testing::Test {
    EventLoop loop{EventLoop::ClockMode::Virtual};
    Device& device = Device::reset(*DeviceProfile::find("android-720"));
};
} // namespace

TEST_F(DeviceFixture, DeviceInformationArrivesLaterThroughTheLoop) {
    Value answer;
    auto sub = device.on(Device::DEVICE_INFO, [&](Event& e) { answer = e.data(); });
    device.requestDeviceInfo();
    EXPECT_TRUE(answer.isUndefined()) << "the answer must not come inside the request";
    loop.runFor(Device::DEVICE_INFO_DELAY_MS + 10);
    EXPECT_EQ(answer["sdkVersion"].toText(), "22");
    EXPECT_EQ(answer["osVersion"].toText(), "5.1");
}

TEST_F(DeviceFixture, LifecycleIsAnnouncedOnChangesOnly) {
    std::vector<std::string> seen;
    std::vector<Subscription> subs;
    for (const char* type : {Device::ACTIVATE, Device::DEACTIVATE, Device::EXITING}) {
        subs.push_back(device.on(type, [&seen, type] { seen.push_back(type); }));
    }
    // A call that changes nothing is silent: the device starts active, and the second deactivation
    // repeats the first. Exit is not filtered this way, so both notifyExit() calls are recorded.
    device.notifyActivate(); // already active
    device.notifyDeactivate();
    device.notifyDeactivate();
    device.notifyActivate();
    device.notifyExit();
    device.notifyExit();
    EXPECT_EQ(seen, (std::vector<std::string>{"deactivate", "activate", "exiting", "exiting"}));
}

TEST_F(DeviceFixture, BackKeyLeavesTheAppUnlessPrevented) {
    EventDispatcher surface;
    device.setKeyTarget(&surface);
    int quits = 0, exits = 0;
    device.setQuitHandler([&] { ++quits; });
    auto exitSub = device.on(Device::EXITING, [&] { ++exits; });
    // The key handler captures this by reference, so clearing it later changes what the same
    // subscription does on the second press.
    bool prevent = true;
    int keys = 0;
    auto keySub = surface.on(KeyboardEvent::KEY_DOWN, [&](Event& e) {
        auto& key = static_cast<KeyboardEvent&>(e);
        EXPECT_EQ(key.keyCode, KeyboardEvent::BACK);
        ++keys;
        if (prevent) e.preventDefault();
    });
    // The key target sees the key first. When it prevents the default, pressBackKey() returns
    // false and neither the exit event nor the quit handler fires; otherwise both fire once.
    EXPECT_FALSE(device.pressBackKey());
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(quits + exits, 0);
    prevent = false;
    EXPECT_TRUE(device.pressBackKey());
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(DeviceFixture, AlertsAreShownOneAtATimeAndAnsweredByIndex) {
    int changes = 0;
    auto sub = device.on(Device::ALERT_CHANGE, [&] { ++changes; });
    std::vector<int> pressed;
    device.showAlert("No Network Available", "Veluna requires network access.", {"Try Again"},
                     [&](int i) {
                         pressed.push_back(i);
                         // The answered dialog is gone before its callback runs.
                         EXPECT_NE(device.currentAlert()->title, "No Network Available");
                     });
    device.showAlert("Second", "m", {"Close", "Cancel", "Extra"},
                     [&](int i) { pressed.push_back(10 + i); });
    ASSERT_TRUE(device.currentAlert());
    EXPECT_EQ(device.currentAlert()->title, "No Network Available");
    // The second alert only joined the queue, so nothing visible changed and no event was sent for
    // it.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(device.pressAlertButton(1)) << "the first alert has one button";
    EXPECT_TRUE(device.pressAlertButton(0));
    ASSERT_TRUE(device.currentAlert());
    // An alert keeps at most its first two buttons here, so "Extra" is dropped.
    EXPECT_EQ(device.currentAlert()->buttons, (std::vector<std::string>{"Close", "Cancel"}));
    EXPECT_TRUE(device.pressAlertButton(1));
    EXPECT_EQ(device.currentAlert(), nullptr);
    EXPECT_FALSE(device.pressAlertButton(0));
    EXPECT_EQ(pressed, (std::vector<int>{0, 11}));
    // One change each for the first alert appearing, the second taking its place and the second
    // closing. The refused presses add none.
    EXPECT_EQ(changes, 3);
}

TEST_F(DeviceFixture, AlertCallbackMayShowTheNextAlert) {
    int tries = 0;
    // A std::function gives the lambda a name it can call from within the alert's callback, which
    // a plain `auto` lambda could not do.
    std::function<void()> show = [&] {
        device.showAlert("No Network Available", "x", {"Try Again"}, [&](int) {
            ++tries;
            show();
        });
    };
    show();
    EXPECT_TRUE(device.pressAlertButton(0));
    ASSERT_TRUE(device.currentAlert());
    EXPECT_EQ(tries, 1);
}

TEST_F(DeviceFixture, NetworkStatusIsSwitchable) {
    std::vector<bool> changes;
    auto sub =
        device.on(Device::NETWORK_CHANGE, [&](Event& e) { changes.push_back(e.data().toBool()); });
    EXPECT_TRUE(device.isNetworkUp());
    device.setNetworkUp(false);
    device.setNetworkUp(false);
    device.setNetworkUp(true);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(DeviceFixture, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* url;
        bool opened;
    };
    // Only http and https addresses pass, in either letter case, and they need a host and no
    // space. Something like "--help" could otherwise be taken as an option by the program that
    // opens the link.
    const Case cases[] = {
        {"https://shop.example/buy?id=3", true},
        {"HTTP://shop.example/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"https://", false},
        {"https://a.example/ x", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(device.openUrl(c.url), c.opened) << c.url;
    EXPECT_EQ(device.openedUrls(),
              (std::vector<std::string>{"https://shop.example/buy?id=3", "HTTP://shop.example/"}));
}

TEST_F(DeviceFixture, SharesAreRecorded) {
    device.share({"Subject", "Body", false, nullptr, 375, 965});
    ASSERT_EQ(device.shares().size(), 1u);
    EXPECT_EQ(device.shares()[0].subject, "Subject");
    EXPECT_EQ(device.shares()[0].anchorY, 965);
}

TEST_F(DeviceFixture, ClockFollowsTheLoopAndRandomStaysInRange) {
    double t0 = device.getTimer();
    double wall0 = device.currentTimeMs();
    loop.runFor(250);
    EXPECT_NEAR(device.getTimer() - t0, 250, 1);
    EXPECT_NEAR(device.currentTimeMs() - wall0, 250, 1);
    // 1.5e12 ms is more than 47 years, so this clock counts from a distant epoch and not from the
    // start of the program.
    EXPECT_GT(wall0, 1.5e12);
    for (int i = 0; i < 1000; ++i) {
        double r = device.random();
        ASSERT_GE(r, 0.0);
        // The upper bound is excluded, so code that scales the result by n and truncates gets an
        // index below n.
        ASSERT_LT(r, 1.0);
    }
    EXPECT_NE(device.capabilities().find("screen=720x1280"), std::string::npos);
}

TEST(ExternalLauncher, ReportsWhetherTheProgramStarted) {
    // `true` is a standard Unix command that exits at once. A name that cannot be run and an empty
    // argument list must both be reported as failures.
    EXPECT_TRUE(ExternalLauncher::launch({"true"}));
    EXPECT_FALSE(ExternalLauncher::launch({"veluna-no-such-program-here"}));
    EXPECT_FALSE(ExternalLauncher::launch({}));
}
