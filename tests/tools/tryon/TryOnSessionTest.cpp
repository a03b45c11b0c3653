// The try-on camera layers end to end with a scripted tracker: camera orientation on every device
// profile.

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/makeup/MakeupRenderer.h"
#include "platform/display/ImageCodec.h"
#include "platform/media/CameraRegistry.h"
#include "support/FakeTracker.h"
#include "tools/tryon/TryOnSession.h"

using namespace veluna;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t RED = 0xFF0000, BLUE = 0x0000FF, GREEN = 0x00FF00;

// An upright 480 x 640 picture: red top half with a green block upper left, blue bottom half.
std::string writeOrientationPicture() {
    static std::string path;
    if (!path.empty()) return path;
    BitmapData pic(480, 640, Transparency::Opaque, 0xFF000000 | RED);
    pic.fillRect({0, 320, 480, 320}, 0xFF000000 | BLUE);
    pic.fillRect({100, 100, 100, 150}, 0xFF000000 | GREEN);
    path = (fs::temp_directory_path() / "veluna_tryon_orientation.png").string();
    EXPECT_TRUE(ImageCodec::saveFile(pic, path));
    return path;
}

bool near(uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 40) return false;
    return true;
}

TEST(TryOnOrientation, FrontIsUprightAndMirroredBackUprightOnEveryProfile) {
    std::string picture = writeOrientationPicture();
    // The shipped profiles, and a device whose SDK level mounts the front sensor the other way.
    std::vector<DeviceProfile> profiles = DeviceProfile::all();
    DeviceProfile above99 = *DeviceProfile::find("android-720");
    above99.name = "android-720 at SDK 100";
    above99.sdkLevel = 100;
    profiles.push_back(above99);
    for (const DeviceProfile& profile : profiles) {
        for (const char* index : {"1", "0"}) {
            SCOPED_TRACE(profile.name + " camera " + index);
            veluna::testing::FakeTrackerScript script;
            TryOnSession::Options o;
            o.profile = profile;
            o.source = picture;
            o.cameraIndex = index;
            o.makeTracker = [&script] {
                return std::make_unique<veluna::testing::FakeTracker>(script);
            };
            auto created = TryOnSession::create(o);
            ASSERT_TRUE(created) << created.error();
            auto session = std::move(*created);
            ASSERT_EQ(session->runFrames(1), 1);
            bool front = std::string(index) == "1";

            // Upright (crop) space is camera height x camera width; the picture is centre-cropped
            // to it, so the green block covers x fraction 0.3 and y fraction 0.27 either way.
            const int camW = session->cameraWidth(), camH = session->cameraHeight();
            auto frac = [&](double fx, double fy) { return Point{fx * camH, fy * camW}; };
            const Point green = frac(0.3, 0.27), redOther = frac(0.7, 0.27), blue = frac(0.5, 0.75);

            BitmapData screen(profile.width, profile.height, Transparency::Opaque, 0xFF000000);
            session->renderScreen(screen);
            double s = double(profile.width) / camH;
            auto onScreen = [&](Point u) {
                double x = front ? camH - u.x : u.x;
                return screen.getPixel(int(x * s), int(u.y * s));
            };
            EXPECT_TRUE(near(onScreen(green), GREEN)) << std::hex << onScreen(green);
            EXPECT_TRUE(near(onScreen(redOther), RED)) << std::hex << onScreen(redOther);
            EXPECT_TRUE(near(onScreen(blue), BLUE)) << std::hex << onScreen(blue);

            // The tracker frame is the same upright picture (mirrored for the front camera).
            const BitmapData& tf = session->driver().trackerFrame();
            double st = session->driver().scale();
            auto inTracker = [&](Point u) {
                double x = front ? camH - u.x : u.x;
                return tf.getPixel(int(x * st), int(u.y * st));
            };
            EXPECT_TRUE(near(inTracker(green), GREEN)) << std::hex << inTracker(green);
            EXPECT_TRUE(near(inTracker(redOther), RED));
            EXPECT_TRUE(near(inTracker(blue), BLUE));
        }
    }
    CameraRegistry::instance().clear();
}

TEST(TryOnSession, RendersWithTheShippedSettingsUnlessToldOtherwise) {
    using R = Model::MakeupRendering;
    for (const auto& [asked, expected] : {std::pair{std::optional<R>{}, R::TrueColour},
                                          std::pair{std::optional<R>{R::Classic}, R::Classic}}) {
        TryOnSession::Options o;
        o.profile = *DeviceProfile::find("android-720");
        o.source = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
        o.rendering = asked;
        auto created = TryOnSession::create(o);
        ASSERT_TRUE(created) << created.error();
        EXPECT_EQ((*created)->model().makeupRendering, expected);
        // The finish travels in the makeup entry as the product type text.
        ASSERT_TRUE((*created)->applyMakeup("lipstick", "C0142A", 1.0, "Matte"));
        EXPECT_EQ((*created)->model().makeupValues["lipstick"][Model::MAKEUP_FINISH].toText(),
                  "Matte");
    }
    CameraRegistry::instance().clear();
}

TEST(TryOnSession, RejectsMissingSourceAndUnknownAreas) {
    TryOnSession::Options o;
    o.profile = *DeviceProfile::find("android-720");
    o.source = "/nonexistent/picture.png";
    auto created = TryOnSession::create(o);
    EXPECT_FALSE(created);
    EXPECT_NE(created.error().find("/nonexistent/picture.png"), std::string::npos)
        << created.error();
    EXPECT_EQ(TryOnSession::makeupKeyForArea("Lip Gloss"), "lipgloss");
    EXPECT_EQ(TryOnSession::makeupKeyForArea("lipliner"), std::nullopt);
    CameraRegistry::instance().clear();
}

} // namespace
