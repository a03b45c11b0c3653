#pragma once
// A device, a model with its stores, the controller on the packaged configuration, a stage with
// touch input and a virtual clock: what the capture screen, the strip and the product bar need.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/device/DeviceProfile.h"
#include "platform/display/Stage.h"
#include "platform/input/InputManager.h"
#include "platform/media/CameraRegistry.h"
#include "platform/store/StoreDatabase.h"
#include "support/ScreenMetricsRig.h"
#include "support/TempDir.h"

namespace veluna::test {

struct ScoutingRig {
    explicit ScoutingRig(const std::string& profileName = "android-1080")
        : profile(*DeviceProfile::find(profileName)) {
        Device::reset(profile);
        CameraRegistry::instance().clear();
        CameraRegistry::instance().setSdkLevel(profile.sdkLevel);
        model.project = "Veluna";
        model.OS_SDK_Version = profile.sdkLevel;
        setScreenMetrics(model, profile);
        model.setTrackHandler([this](const std::string& page, const std::string&,
                                     const std::string& action,
                                     const std::array<std::string, 6>& rest) {
            tracked.push_back(page + "|" + action + "|" + rest[2]);
        });
    }
    ~ScoutingRig() { CameraRegistry::instance().clear(); }

    EventLoop loop{EventLoop::ClockMode::Virtual};
    DeviceProfile profile;
    TempDir dir;
    StoreDatabase stores{dir.path()};
    Model model{&stores};
    Controller controller{model, VELUNA_SOURCE_DIR "/configs", &loop};
    std::shared_ptr<Stage> stage = make<Stage>(profile.width, profile.height);
    InputManager input{stage, double(profile.dpi)};
    std::vector<std::string> tracked;

    // A tap at a stage point, the touch lifted at once.
    void tap(double x, double y) {
        double t = loop.now();
        input.touchDown(1, x, y, t);
        input.touchUp(1, x, y, t + 30);
        loop.runFor(10);
    }
    void tapNode(const Node& node) {
        Rect b = node.getBounds(nullptr);
        tap(b.x + b.width / 2, b.y + b.height / 2);
    }
    const NativeAlert* alert() const { return Device::instance().currentAlert(); }
};

// Uses the rig's default profile, as no name is passed.
struct ScoutingFixture : ::testing::Test, ScoutingRig {};

} // namespace veluna::test
