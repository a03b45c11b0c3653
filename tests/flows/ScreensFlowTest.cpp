// What a person meets on the screens, run headless against the reference server: help pointing at
// the controls as they are, the share button without a face, a double tap on the menu button, the
// capture screen without a camera, and the slider keeping the value where the finger lifts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FlowRun.h"
#include "LocalServer.h"

using namespace flows;

namespace {

const char* FACE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
// A cup of coffee: no face anywhere.
const char* NO_FACE = "/usr/lib/python3/dist-packages/skimage/data/coffee.png";
const char* TO_CAPTURE = "wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
                         "wait-for ColorSwatch 15000\nwait 300\n";

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    double cx() const { return x + w / 2; }
    double cy() const { return y + h / 2; }
    bool overlaps(const Box& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

Box box(const nlohmann::json& tree, const std::string& path) {
    const auto* n = findPath(tree, path);
    if (!n) return {};
    const auto& b = (*n)["bounds"];
    return {b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()};
}

class ScreensFlow : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<LocalServer>(run.file(""));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        server->writeConfigs(run.file("configs"));
    }
    RunResult script(const std::string& text, const std::string& device = "android-720",
                     std::vector<std::string> extra = {"--front-camera", FACE, "--back-camera",
                                                       FACE}) {
        extra.insert(extra.end(), {"--config-dir", run.file("configs")});
        return run.script(device, text + "wait 500\nquit\n", extra);
    }

    FlowRun run;
    std::unique_ptr<LocalServer> server;
};

} // namespace

TEST_F(ScreensFlow, HelpPointsAtTheControlsAsTheyAre) {
    for (const char* device : {"android-720", "iphone4", "ipad-retina"}) {
        SCOPED_TRACE(device);
        auto r = script(std::string(TO_CAPTURE) +
                            "drag MultiDevice/View/colorCapture/content -20% -25% 400\nwait 300\n"
                            "dump moved.json\ntap btnHelp\nwait 300\ndump capture.json\ntap Help\n"
                            "wait 300\ntap btnSave\nwait 2500\ntap btnHelp\nwait 300\n"
                            "dump tryon.json\n",
                        device);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto moved = run.json("moved.json"), capture = run.json("capture.json");
        const Box target = box(moved, "MultiDevice/View/colorCapture/content");
        const Box centred = box(capture, "MultiDevice/View/colorCapture/content");
        const Box screen = box(capture, "MultiDevice/View/help/shield");
        ASSERT_GT(screen.w, 0);
        ASSERT_GT(std::hypot(target.cx() - screen.cx(), target.cy() - screen.cy()), 50)
            << "the target did not move";
        // The "Aim the target" ring is drawn at the centre; the target is there with it.
        const auto* loupe = findPath(capture, "MultiDevice/View/help/capture/loupe");
        ASSERT_TRUE(loupe);
        EXPECT_NEAR(centred.cx(), (*loupe)["x"].get<double>(), 1);
        EXPECT_NEAR(centred.cy(), (*loupe)["y"].get<double>(), 1);
        // "Tap scan" starts at the scan button.
        const auto* scan = findPath(capture, "MultiDevice/View/help/capture/capture");
        ASSERT_TRUE(scan);
        EXPECT_NEAR((*scan)["x"].get<double>(),
                    box(capture, "MultiDevice/View/bottomSubnav/colorCapture/btnStart").cx(), 1);

        // No callout covers one of the product bar's three buttons.
        for (const char* button : {"btnStart", "btnSave", "btnWhite"}) {
            const Box b =
                box(capture, std::string("MultiDevice/View/bottomSubnav/colorCapture/") + button);
            ASSERT_GT(b.w, 0) << button;
            for (const char* part :
                 {"cosmetics", "scroller", "switch", "loupe", "capture", "white"}) {
                const Box c = box(capture, std::string("MultiDevice/View/help/capture/") + part);
                ASSERT_GT(c.w, 0) << part;
                EXPECT_FALSE(c.overlaps(b)) << part << " covers " << button;
            }
        }

        // With a shade on, the slider and the product are explained, each at its control.
        const auto tryon = run.json("tryon.json");
        const auto* slider = findPath(tryon, "MultiDevice/View/help/faceTracking/slider");
        const auto* product = findPath(tryon, "MultiDevice/View/help/faceTracking/product");
        ASSERT_TRUE(slider && product);
        EXPECT_TRUE((*slider)["visible"].get<bool>());
        EXPECT_TRUE((*product)["visible"].get<bool>());
        EXPECT_NEAR((*product)["x"].get<double>(),
                    box(tryon, "MultiDevice/View/bottomSubnav/faceTracking/productFavorite").cx(),
                    1);
        const Box knob = box(tryon, "MultiDevice/View/slider/dragger");
        EXPECT_NEAR((*slider)["y"].get<double>(), box(tryon, "MultiDevice/View/slider").y, 1);
        EXPECT_LE((*slider)["x"].get<double>(), knob.cx() + 1);
        // Each card stays on the screen.
        for (const char* part : {"slider", "product"}) {
            const Box b = box(tryon, std::string("MultiDevice/View/help/faceTracking/") + part);
            EXPECT_GE(b.x, -1) << part;
            EXPECT_LE(b.x + b.w, screen.w + 1) << part;
        }
    }
}

TEST_F(ScreensFlow, ShareTakesAPhotoWithoutAFace) {
    // The front camera shows no face: the photo is taken all the same.
    auto r = script(std::string(TO_CAPTURE) +
                        "tap btnSave\nwait 1500\ndump tryon.json\ntap btnShare\nwait 4000\n"
                        "dump shared.json\n",
                    "android-720", {"--front-camera", NO_FACE, "--back-camera", FACE});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto tryon = run.json("tryon.json");
    EXPECT_DOUBLE_EQ(
        (*findPath(tryon, "MultiDevice/View/bottomNav/btnShare"))["alpha"].get<double>(), 1.0)
        << "off with nothing saying why";
    EXPECT_TRUE(findPath(run.json("shared.json"), "MultiDevice/View/share"))
        << "a tap gives nothing";
}

TEST_F(ScreensFlow, ADoubleTapOnTheMenuButtonLeavesTheMenuOpen) {
    auto r = script(std::string(TO_CAPTURE) +
                    "double-tap btnHamburger\nwait 600\ndump open.json\ntap logo\nwait 600\n"
                    "dump shut.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_DOUBLE_EQ(
        (*findPath(run.json("open.json"), "MultiDevice/View/slideNav"))["x"].get<double>(), 0)
        << "the second tap closed it";
    // Later, the logo closes it as before.
    EXPECT_DOUBLE_EQ(
        (*findPath(run.json("shut.json"), "MultiDevice/View/slideNav"))["x"].get<double>(), -320);
}

TEST_F(ScreensFlow, NoCameraIsSaidClearOfTheTarget) {
    for (const char* device : {"android-720", "iphone4", "ipad-retina"}) {
        SCOPED_TRACE(device);
        auto r = script("wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
                        "wait 300\ndump none.json\n",
                        device, {"--front-camera", FACE});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto none = run.json("none.json");
        const auto* message = findPath(none, "MultiDevice/View/colorCapture/message");
        ASSERT_TRUE(message);
        ASSERT_TRUE((*message)["visible"].get<bool>());
        const Box text = box(none, "MultiDevice/View/colorCapture/message");
        const Box target = box(none, "MultiDevice/View/colorCapture/content");
        ASSERT_GT(target.w, 0);
        EXPECT_FALSE(text.overlaps(target)) << "the message is behind the target";
    }
}

TEST_F(ScreensFlow, TheSliderKeepsTheValueWhereTheFingerLifts) {
    // On android-720 the knob of a shade at full strength is centred at (359, 983). The last move
    // comes with the lift, with no display tick between them.
    auto r = script(std::string(TO_CAPTURE) +
                    "tap btnSave\nwait 1500\npress 359 983\nwait 100\nmove 330 983\nwait 100\n"
                    "move 250 983\nrelease 250 983\nwait 300\ndump lifted.json\n"
                    "model lifted-model.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto tree = run.json("lifted.json");
    const auto* dragger = findPath(tree, "MultiDevice/View/slider/dragger");
    ASSERT_TRUE(dragger);
    const double x = (*dragger)["x"].get<double>();
    ASSERT_LT(x, 150) << "the knob did not follow the finger";
    const auto model = run.json("lifted-model.json");
    EXPECT_NEAR(model["makeupValues"]["lipstick"][1].get<double>(), (x + 100) / 300, 1e-9)
        << "the stored intensity lags behind the knob";
}
