// The featured landing and the menu's featured list, run headless against the reference server:
// the landing after the prompt was hidden, its panels, dots and swipes, the scout into the
// model, and a collection picked in the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "FlowRun.h"
#include "LocalServer.h"

using namespace flows;

namespace {

const char* FACE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const char* LANDING = "MultiDevice/View/featured";

class FeaturedFlow : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<LocalServer>(run.file(""));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        server->writeConfigs(run.file("configs"));
        // A first launch that hides the prompt, so that later launches open on the landing.
        auto first = script("wait-for btnHide 20000\ntap btnHide\nwait 300\n");
        ASSERT_EQ(first.exitCode, 0) << first.output;
    }
    RunResult script(const std::string& text, const std::string& device = "android-720") {
        std::vector<std::string> extra = {
            "--front-camera", FACE, "--back-camera", FACE, "--config-dir", run.file("configs")};
        return run.script(device, text + "wait 1000\nquit\n", extra);
    }
    nlohmann::json dump(const std::string& name) const { return run.json(name); }
    const nlohmann::json& at(const nlohmann::json& tree, const std::string& path) {
        const nlohmann::json* n = findPath(tree, path);
        static const nlohmann::json none;
        EXPECT_TRUE(n) << path;
        return n ? *n : none;
    }
    // The page dots' opacities, in order.
    std::vector<double> dots(const nlohmann::json& tree) {
        std::vector<double> out;
        for (const auto& d : at(tree, std::string(LANDING) + "/dots")["children"])
            out.push_back(d["alpha"].get<double>());
        return out;
    }

    FlowRun run;
    std::unique_ptr<LocalServer> server;
};

// The centre of the panel area on android-720: panels of 540 x 818 at (90, 135).
constexpr int CX = 360, CY = 544;

// A drag by `dx` in steps of 10 pixels a frame; `hold` lets the finger rest two frames before the
// lift, so that only the distance counts. Without it the lift follows the last move at once: a
// flick in the direction moved.
std::string drag(int dx, bool hold) {
    std::string s = "press " + std::to_string(CX) + " " + std::to_string(CY) + "\n";
    const int steps = std::max(1, std::abs(dx) / 10);
    for (int i = 1; i <= steps; ++i)
        s += "wait 33\nmove " + std::to_string(CX + dx * i / steps) + " " + std::to_string(CY) +
             "\n";
    if (hold) s += "wait 100\n";
    return s + "release " + std::to_string(CX + dx) + " " + std::to_string(CY) + "\nwait 900\n";
}

TEST_F(FeaturedFlow, TheSecondLaunchOpensOnTheDefaultCollectionAndSwipesOnePanelAtATime) {
    std::string s = "wait-for Featured 20000\nwait 1500\ndump landing.json\n";
    s += drag(60, false) + "dump right.json\n";  // a flick right on the first
    s += drag(-300, true) + "dump slow.json\n";  // past half a panel, at rest
    s += drag(-200, true) + "dump short.json\n"; // short of half, at rest
    s += drag(-8, false) + "dump flick.json\n";  // a quick flick of a few pixels
    s += "tap MultiDevice/View/featured/btnCapture\nwait 500\ndump after.json\nmodel model.json\n";
    auto r = script(s);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    auto landing = dump("landing.json");
    const auto& f = at(landing, LANDING);
    EXPECT_EQ(f["type"], "Featured");
    // The default collection has four panels, all pictures in.
    EXPECT_EQ(dots(landing), (std::vector<double>{1, 0.5, 0.5, 0.5}));
    for (int i = 0; i < 4; ++i) {
        const auto& panel =
            at(landing, std::string(LANDING) + "/holder/strip/panel" + std::to_string(i));
        EXPECT_FALSE(panel["children"].empty()) << "picture " << i;
        EXPECT_NEAR(panel["bounds"][2].get<double>(), 540, 1) << i;
        EXPECT_NEAR(panel["bounds"][3].get<double>(), 818, 1) << i;
    }
    EXPECT_EQ(at(landing, std::string(LANDING) + "/btnCapture/label")["text"],
              "Scout the Featured Shade");

    auto stripX = [&](const char* file) {
        return at(dump(file), std::string(LANDING) + "/holder/strip")["x"].get<double>();
    };
    EXPECT_DOUBLE_EQ(stripX("right.json"), 0) << "a flick right on the first springs back";
    EXPECT_DOUBLE_EQ(stripX("slow.json"), -540) << "a slow drag past half a panel moves one";
    EXPECT_EQ(dots(dump("slow.json")), (std::vector<double>{0.5, 1, 0.5, 0.5}));
    EXPECT_DOUBLE_EQ(stripX("short.json"), -540) << "a slow drag short of half springs back";
    EXPECT_DOUBLE_EQ(stripX("flick.json"), -1080) << "a quick flick moves one";

    // The scout copied the third panel (blush, 15237266, no company) into the model and opened
    // the capture screen.
    auto after = dump("after.json");
    EXPECT_FALSE(findPath(after, LANDING));
    EXPECT_TRUE(findPath(after, "MultiDevice/View/colorCapture"));
    auto model = dump("model.json");
    EXPECT_EQ(model["makeupArea"], "blush");
    EXPECT_EQ(model["currentMakeup"], "blush");
    EXPECT_EQ(model["hex"], 15237266);
    EXPECT_EQ(model["assetType"], 100);
    EXPECT_EQ(model["companyString"], "");
    std::string reports = server->reports();
    EXPECT_NE(reports.find("Select Featured Scout"), std::string::npos) << reports;
}

TEST_F(FeaturedFlow, ACollectionPickedInTheMenuOpensItsOwnLanding) {
    auto r = script("wait-for Featured 20000\ntap MultiDevice/View/featured/btnSkip\n"
                    "wait-for Help 5000\ntap Help\nwait 100\n"
                    "tap btnHamburger\nwait 400\ntap btnFeatured\nwait 400\ndump menu.json\n"
                    "tap featured0\nwait-for Featured 5000\nwait 1500\ndump berry.json\n"
                    "model model.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto menu = dump("menu.json");
    const auto& rows = at(menu, "MultiDevice/View/slideNav/navFeatured/featuredScroller");
    ASSERT_EQ(rows["children"].size(), 4u) << "the collections other than Default";
    EXPECT_EQ(
        at(menu,
           "MultiDevice/View/slideNav/navFeatured/featuredScroller/featured0/itemLabel")["text"],
        "Berry Season");
    auto berry = dump("berry.json");
    EXPECT_EQ(dots(berry).size(), 3u);
    EXPECT_EQ(dump("model.json")["featuredSelected"], "Berry Season");
    // The menu closed first.
    EXPECT_LT(at(berry, "MultiDevice/View/slideNav")["x"].get<double>(), 0);
}

TEST_F(FeaturedFlow, TheBackKeyOnTheLandingShowsTheCaptureScreen) {
    auto r = script("wait-for Featured 20000\nkey back\nwait 300\ndump back.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto back = dump("back.json");
    EXPECT_FALSE(findPath(back, LANDING));
    EXPECT_TRUE(findPath(back, "MultiDevice/View/colorCapture"));
    EXPECT_FALSE(findPath(back, "MultiDevice/View/help")) << "the help it opened closes at once";
    EXPECT_NE(server->reports().find("Select Featured Skip"), std::string::npos);
}

TEST_F(FeaturedFlow, TwoBrandsChosenInTheMenuAreKeptAcrossALaunch) {
    const std::string toMenu = "wait-for Featured 20000\ntap MultiDevice/View/featured/btnSkip\n"
                               "wait-for Help 5000\ntap Help\nwait 100\n"
                               "tap btnHamburger\nwait 400\ntap btnBrands\nwait 400\n";
    auto r = script(toMenu + "dump none.json\ntap brand0\nwait 100\ntap brand2\nwait 100\n"
                             "tap btnSwipe\nwait 500\nmodel chosen.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto none = dump("none.json");
    EXPECT_EQ(at(none, "MultiDevice/View/slideNav/navBrands/btnNone")["frame"], 2)
        << "nothing chosen yet";
    auto chosen = dump("chosen.json");
    ASSERT_GE(chosen["brands"].size(), 3u);
    const std::string a = chosen["brands"][0], b = chosen["brands"][2];
    EXPECT_EQ(chosen["searchBy"], (nlohmann::json{a, b}));
    // Closing the panel searched with the new choice, and the search drops the trailing comma.
    EXPECT_EQ(chosen["companyString"], a + "," + b);

    // A later launch starts with the same filter and shows the same rows chosen.
    auto again = script(toMenu + "dump rows.json\nmodel restored.json\n");
    ASSERT_EQ(again.exitCode, 0) << again.output;
    auto restored = dump("restored.json");
    EXPECT_EQ(restored["searchBy"], (nlohmann::json{a, b}));
    auto rows = dump("rows.json");
    std::vector<int> frames;
    for (int i = 0; i < 3; ++i) {
        const nlohmann::json* row = nullptr;
        std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& n) {
            if (row || !n.is_object()) return;
            if (n.value("name", "") == "brand" + std::to_string(i)) row = &n;
            else if (n.contains("children"))
                for (const auto& c : n["children"]) find(c);
        };
        find(rows);
        ASSERT_TRUE(row) << i;
        frames.push_back((*row)["frame"].get<int>());
    }
    EXPECT_EQ(frames, (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(at(rows, "MultiDevice/View/slideNav/navBrands/btnNone")["frame"], 1);
}

} // namespace
