#pragma once
// A headless device with the app's state and services, for testing the main view and its screens
// without the start-up chain: a Model on fresh local stores, a Controller on the packaged
// configuration, the astronaut portrait as the cameras, and every tracking report recorded.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/controller/Controller.h"
#include "app/model/Model.h"
#include "app/model/ScreenMetrics.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/display/Loader.h"
#include "platform/media/CameraRegistry.h"
#include "platform/store/StoreDatabase.h"
#include "support/TempDir.h"

namespace veluna::test {

inline const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

struct Report {
    std::string page, action, descriptor;
    bool operator==(const Report&) const = default;
};

class AppFixture : public ::testing::Test {
protected:
    enum Cameras { BothCameras, FrontOnly, NoCameras };

    void boot(const std::string& device, Cameras cameras = BothCameras) {
        // A second boot ends the first app before its device, model and controller go.
        backend.reset();
        controller.reset();
        model.reset();
        DeviceProfile p = *DeviceProfile::find(device);
        backend = std::make_unique<HeadlessBackend>(p);
        CameraRegistry& reg = CameraRegistry::instance();
        reg.clear();
        reg.setSdkLevel(p.sdkLevel);
        if (cameras != NoCameras) reg.setSource("1", ASTRONAUT);
        if (cameras == BothCameras) reg.setSource("0", ASTRONAUT);
        Loader::packageRoot = VELUNA_SOURCE_DIR "/configs";
        if (!stores) stores = std::make_unique<StoreDatabase>(data.path());
        model = std::make_unique<Model>(stores.get());
        model->project = "Veluna";
        model->screenRect = Rect{0, 0, double(p.width), double(p.height)};
        model->isWidescreen = ScreenMetrics::isWidescreen(p.width, p.height);
        model->setTrackHandler([this](const std::string& page, const std::string&,
                                      const std::string& action,
                                      const std::array<std::string, 6>& rest) {
            reports.push_back({page, action, rest[0]});
        });
        controller = std::make_unique<Controller>(*model, VELUNA_SOURCE_DIR "/configs");
        controller->setDevice();
    }

    void TearDown() override {
        backend.reset();
        controller.reset();
        model.reset();
        CameraRegistry::instance().clear();
    }

    Stage& stage() { return backend->screen().stage(); }
    void run(double ms) { backend->loop().runFor(ms); }
    // A tap at the centre of a node, as a finger would give it.
    void tap(const Node& n) {
        Rect b = n.getBounds(nullptr);
        backend->runner().tapAt(b.x + b.width / 2, b.y + b.height / 2);
    }
    void press(const Node& n) {
        Rect b = n.getBounds(nullptr);
        backend->runner().press(b.x + b.width / 2, b.y + b.height / 2);
        backend->runner().release(b.x + b.width / 2, b.y + b.height / 2);
    }
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& r : reports) out.push_back(r.action);
        return out;
    }

    TempDir data;
    std::unique_ptr<StoreDatabase> stores;
    std::unique_ptr<HeadlessBackend> backend;
    std::unique_ptr<Model> model;
    std::unique_ptr<Controller> controller;
    std::vector<Report> reports;
};

} // namespace veluna::test
