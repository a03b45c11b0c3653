// The white reference on the capture screen, run headless against the reference server with test
// scenes (a chart and a white card photographed under a chosen light) as the cameras: a patch
// under a tungsten-like light captured without and with the card as the reference, the light
// check of a clipped and a dark box, and the reference cleared by a camera swap and by the app
// going to the background.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "FlowRun.h"
#include "LocalServer.h"
#include "catalog/ColorScience.h"
#include "tools/testscene/SceneMatcher.h"
#include "tools/testscene/TestScene.h"

using namespace flows;

namespace {

const char* TO_CAPTURE = "wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
                         "wait 300\n";
// The cosmetic shade the tungsten captures aim at, and where the target starts (the screen's
// centre, on the card) on android-720, where the scene is shown one to one.
const char* ROSE = "rose";
constexpr double START_X = 360, START_Y = 640;

double deltaE(uint32_t a, uint32_t b) {
    using namespace veluna::server;
    return ciede2000(rgbToLab(rgbFromHex(a)), rgbToLab(rgbFromHex(b)));
}

int rowCount(const std::string& db, const std::string& table) {
    sqlite3* h = nullptr;
    int n = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT COUNT(*) FROM " + table;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return n;
}

std::vector<int64_t> stripIds(const nlohmann::json& tree) {
    std::vector<int64_t> ids;
    const auto* holder = findPath(tree, "MultiDevice/View/colorScroller/panel/container/holder");
    if (!holder || !holder->contains("children")) return ids;
    for (const auto& c : (*holder)["children"]) {
        std::string n = c.value("name", "");
        if (n.rfind("swatch", 0) == 0) ids.push_back(std::stoll(n.substr(6)));
    }
    return ids;
}

const nlohmann::json* textOf(const nlohmann::json& tree, const std::string& parent) {
    const auto* node = named(tree, parent);
    return node ? named(*node, "text") : nullptr;
}

class WhiteReferenceFlow : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<LocalServer>(run.file(""));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        server->writeConfigs(run.file("configs"));
    }
    // A scene written as the camera's JPEG; its patches are kept for the test. The light is the
    // scene's earlier model (a sensor space scaled by the light), under which the card's
    // correction is within a few units for every patch these flows aim at.
    std::string scene(const std::string& name, const std::string& light, double stops) {
        veluna::testscene::SceneOptions o;
        o.model = veluna::testscene::SceneModel::Matrix;
        o.light = light;
        o.exposureStops = stops;
        const veluna::testscene::Scene s = veluna::testscene::render(o);
        patches = s.patches;
        const std::vector<uint8_t> bytes = veluna::testscene::encode(s, o);
        const std::string path = run.file(name + ".jpg");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    const veluna::testscene::Patch& patch(const std::string& name) const {
        for (const auto& p : patches)
            if (p.name == name) return p;
        return patches.front();
    }
    // The drag that takes the target from the card to the patch's centre, as the screen shows it
    // (the front camera's picture mirrored).
    std::string dragTo(const std::string& name, bool mirrored = false) const {
        const auto& p = patch(name);
        const double x = p.box.x + p.box.width / 2;
        return "drag content " + std::to_string(int((mirrored ? 720 - x : x) - START_X)) + " " +
               std::to_string(int(p.box.y + p.box.height / 2 - START_Y)) + "\nwait 300\n";
    }
    RunResult script(const std::string& text, const std::string& back,
                     const std::string& front = "") {
        std::vector<std::string> extra = {"--back-camera", back, "--config-dir",
                                          run.file("configs")};
        if (!front.empty()) extra.insert(extra.end(), {"--front-camera", front});
        return run.script("android-720", text + "wait 500\nquit\n", extra);
    }
    // What the server answers for a colour, asked as the app asks it: the colour ids in order.
    std::vector<int64_t> serverMatches(uint32_t colour) {
        return veluna::SceneMatcher(server->base(), "Lipstick").match(colour);
    }

    FlowRun run;
    std::unique_ptr<LocalServer> server;
    std::vector<veluna::testscene::Patch> patches;
};

} // namespace

TEST_F(WhiteReferenceFlow, UnderTungstenTheCardBringsAPatchBackToItsColour) {
    const std::string tungsten = scene("tungsten", "tungsten", 0);
    const uint32_t truth = patch(ROSE).color;

    // Without a reference: far off, and the tinted frame suggests White once.
    auto r = script(std::string(TO_CAPTURE) + dragTo(ROSE) +
                        "tap btnStart\nwait-for ColorSwatch 15000\nwait 300\ndump plain.json\n"
                        "model plain-model.json\n",
                    tungsten);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto plain = run.json("plain-model.json");
    EXPECT_EQ(plain["referenceHex"], 0);
    const uint32_t plainHex = plain["hex"].get<uint32_t>();
    EXPECT_GT(deltaE(plainHex, truth), 10);
    const auto plainTree = run.json("plain.json");
    const auto* hint = named(plainTree, "captureHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE((*hint)["visible"].get<bool>());
    ASSERT_TRUE(textOf(plainTree, "captureHint"));
    EXPECT_EQ((*textOf(plainTree, "captureHint"))["text"],
              "Tinted light? Tap White on a white card first.");
    std::filesystem::remove_all(run.file("data"));

    // With the card as the reference first: within a few, and the strip is the corrected colour's.
    r = script(std::string(TO_CAPTURE) +
                   "tap btnWhite\nwait 300\ndump set.json\nmodel set-model.json\n" + dragTo(ROSE) +
                   "tap btnStart\nwait-for ColorSwatch 15000\nwait 500\ndump strip.json\n"
                   "model model.json\n",
               tungsten);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto set = run.json("set-model.json");
    const uint32_t reference = set["referenceHex"].get<uint32_t>();
    EXPECT_NE(reference, 0u);
    const auto setTree = run.json("set.json");
    EXPECT_TRUE((*named(setTree, "referenceChip"))["visible"].get<bool>());
    EXPECT_EQ((*named(setTree, "btnWhite"))["frame"], 2);
    const auto model = run.json("model.json");
    const uint32_t hex = model["hex"].get<uint32_t>();
    EXPECT_LT(deltaE(hex, truth), 4) << std::hex << hex << " for " << truth;
    EXPECT_EQ(stripIds(run.json("strip.json")), serverMatches(hex));
    // Reported with the reference's colour.
    char descriptor[8];
    std::snprintf(descriptor, sizeof descriptor, "%06x", reference);
    const std::string reports = server->reports();
    EXPECT_EQ(countReports(reports, "Select Bottom Subnav White", descriptor), 1) << reports;
}

TEST_F(WhiteReferenceFlow, AClippedBoxIsNotCapturedAndADarkOneIsCapturedWithAHint) {
    // Two stops over, the card and the light patches are blown out.
    const std::string bright = scene("bright", "daylight", 2);
    auto r = script(
        std::string(TO_CAPTURE) +
            "model before.json\ntap btnStart\nwait 2000\ndump scan.json\nmodel scan-model.json\n"
            "alert-press 1\nwait 300\ntap btnWhite\nwait 300\ndump white.json\n"
            "model white-model.json\n",
        bright);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto scanTree = run.json("scan.json"), whiteTree = run.json("white.json");
    const auto* alert = named(scanTree, "alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ((*alert)["title"], "Too Bright");
    EXPECT_EQ(run.json("scan-model.json")["hex"], run.json("before.json")["hex"]);
    EXPECT_EQ(rowCount(server->db(), "uploads"), 0) << "nothing is sent";
    alert = named(whiteTree, "alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ((*alert)["title"], "White Too Bright");
    EXPECT_EQ(run.json("white-model.json")["referenceHex"], 0);
    std::filesystem::remove_all(run.file("data"));

    // Five stops under: captured, with the dark hint; the card is too dark to be the reference.
    const std::string dark = scene("dark", "daylight", -5);
    r = script(std::string(TO_CAPTURE) +
                   "tap btnStart\nwait-for ColorSwatch 15000\nwait 300\ndump scan.json\n"
                   "tap btnWhite\nwait 300\ndump white.json\nmodel model.json\n",
               dark);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto scan = run.json("scan.json");
    EXPECT_FALSE(named(scan, "alert"));
    ASSERT_TRUE(textOf(scan, "captureHint"));
    EXPECT_EQ((*textOf(scan, "captureHint"))["text"], "It's dark here: this colour may be off.");
    const auto darkWhite = run.json("white.json");
    alert = named(darkWhite, "alert");
    ASSERT_TRUE(alert);
    EXPECT_EQ((*alert)["title"], "White Too Dark");
    EXPECT_EQ(run.json("model.json")["referenceHex"], 0);
    EXPECT_EQ(run.json("model.json")["hasResults"], true);
}

TEST_F(WhiteReferenceFlow, ASwapOrTheBackgroundClearsTheReferenceAndTheFrontCameraTakesItsOwn) {
    const std::string tungsten = scene("tungsten", "tungsten", 0);
    auto r = script(std::string(TO_CAPTURE) +
                        "tap btnWhite\nwait 300\nmodel set.json\n"
                        "tap btnOptions\nwait 500\nmodel swapped.json\ndump swapped-tree.json\n"
                        // The front camera: the same card under the target's centre.
                        "tap btnWhite\nwait 300\nmodel front.json\n" +
                        dragTo(ROSE, true) +
                        "tap btnStart\nwait-for ColorSwatch 15000\nwait 300\n"
                        "model front-capture.json\n"
                        "deactivate\nwait 300\nactivate\nwait 500\nmodel back.json\n"
                        "dump back-tree.json\n",
                    tungsten, tungsten);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(run.json("set.json")["referenceHex"], 0);
    EXPECT_EQ(run.json("swapped.json")["referenceHex"], 0);
    const auto swapped = run.json("swapped-tree.json");
    EXPECT_FALSE((*named(swapped, "referenceChip"))["visible"].get<bool>());
    EXPECT_EQ((*named(swapped, "btnWhite"))["frame"], 1);
    EXPECT_NE(run.json("front.json")["referenceHex"], 0);
    const uint32_t front = run.json("front-capture.json")["hex"].get<uint32_t>();
    EXPECT_LT(deltaE(front, patch(ROSE).color), 4) << std::hex << front;
    EXPECT_EQ(run.json("back.json")["referenceHex"], 0);
    EXPECT_EQ((*named(run.json("back-tree.json"), "btnWhite"))["frame"], 1);
}

TEST_F(WhiteReferenceFlow, TappingWhiteAgainOnTheSameSpotClearsItElsewhereReplacesIt) {
    const std::string tungsten = scene("tungsten", "tungsten", 0);
    auto r = script(std::string(TO_CAPTURE) +
                        "tap btnWhite\nwait 300\nmodel first.json\n"
                        "tap btnWhite\nwait 300\nmodel cleared.json\n"
                        "tap btnWhite\nwait 300\n" +
                        dragTo("white") + "tap btnWhite\nwait 300\nmodel replaced.json\n",
                    tungsten);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const uint32_t first = run.json("first.json")["referenceHex"].get<uint32_t>();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(run.json("cleared.json")["referenceHex"], 0);
    const uint32_t replaced = run.json("replaced.json")["referenceHex"].get<uint32_t>();
    EXPECT_NE(replaced, 0u);
    // The chart's white patch lies further from the centre than the card: a little darker.
    EXPECT_NE(replaced, first);
}
