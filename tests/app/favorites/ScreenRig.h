#pragma once
// What the favourites panel, the slider and the share screens need around them: a device of a
// chosen profile, a model with real local stores and the screen sizes the main view would set,
// the controller on the packaged configuration, a stage with touch input and a virtual clock.
// Tracking reports are collected as "page|action|descriptor|value".

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "platform/core/EventLoop.h"
#include "platform/device/Device.h"
#include "platform/device/DeviceProfile.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Renderer.h"
#include "platform/display/Stage.h"
#include "platform/input/InputManager.h"
#include "platform/store/StoreDatabase.h"
#include "support/ScreenMetricsRig.h"
#include "support/TempDir.h"

namespace veluna::test {

struct ScreenRig {
    explicit ScreenRig(const std::string& profileName = "android-720")
        : profile(*DeviceProfile::find(profileName)) {
        Device::reset(profile);
        model.project = "Veluna";
        setScreenMetrics(model, profile);
        model.uiFeaturedBG = 0xFFFFFF;
        model.uiFeaturedBorder = 0xCCCCCC;
        model.resetDictionary();
        model.setTrackHandler([this](const std::string& page, const std::string&,
                                     const std::string& action,
                                     const std::array<std::string, 6>& rest) {
            tracked.push_back(page + "|" + action + "|" + rest[0] + "|" + rest[2]);
        });
    }

    EventLoop loop{EventLoop::ClockMode::Virtual};
    DeviceProfile profile;
    TempDir dir;
    std::unique_ptr<StoreDatabase> stores = std::make_unique<StoreDatabase>(dir.path());
    Model model{stores.get()};
    Controller controller{model, VELUNA_SOURCE_DIR "/configs", &loop};
    std::shared_ptr<Stage> stage = make<Stage>(profile.width, profile.height);
    InputManager input{stage, double(profile.dpi)};
    std::vector<std::string> tracked;
    double clock = 0;

    // Touches at stage points; each step lets the loop run a little.
    void down(double x, double y) {
        input.touchDown(1, x, y, loop.now());
        loop.runFor(40);
    }
    void move(double x, double y) {
        input.touchMove(1, x, y, loop.now());
        loop.runFor(40);
    }
    void up(double x, double y) {
        input.touchUp(1, x, y, loop.now());
        loop.runFor(40);
    }
    void tap(double x, double y) {
        input.touchDown(1, x, y, loop.now());
        input.touchUp(1, x, y, loop.now() + 30);
        loop.runFor(40);
    }
    static Point centre(const Node& node) {
        Rect b = node.getBounds(nullptr);
        return {b.x + b.width / 2, b.y + b.height / 2};
    }
    void tapNode(const Node& node) {
        Point c = centre(node);
        tap(c.x, c.y);
    }
    std::shared_ptr<BitmapData> snapshot() const {
        auto frame =
            BitmapData::create(profile.width, profile.height, Transparency::Opaque, 0xFF000000);
        Renderer::render(*stage, *frame);
        return frame;
    }
    Value storedFavorites() { return stores->store("favorites").get("favorites"); }
    void storeFavorites(const Value& list) {
        LocalStore& s = stores->store("favorites");
        s.set("favorites", list);
        s.flush();
    }
};

// A favourite record: shade fields with the colour id `id`, saved under `area`.
inline Value favoriteRecord(int id, const std::string& area = "Lipstick",
                            const std::string& color = "b03050") {
    return Value::list({color, "Velvet Matte", "12 - Rose - Matte", "Maison Rose", id, 700 + id,
                        "matte", "", "https://shop.example/buy/" + std::to_string(id), "NULL",
                        "NULL", area});
}

} // namespace veluna::test
