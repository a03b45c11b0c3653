// What the shade matching asks the gateway for, seen by a relay in front of the reference server:
// the featured scout's unfiltered search, the brand filter chosen in the menu (sent on leaving the
// brands panel, kept across launches, not sent again when nothing changed), brand names that
// carry commas or markup, and a long brand list scrolled to its end on phones and tablets.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "FlowRun.h"
#include "GatewayRecorder.h"
#include "LocalServer.h"

using namespace flows;

namespace {

const char* FACE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const char* MATCHING = "GetMatchingColors";
// Argument positions of a matching request: the area, the colour, the brand list and the company
// text.
constexpr size_t AREA = 0, HUE = 2, SATURATION = 3, BRIGHTNESS = 4, BRANDS = 10, COMPANY = 12;

// From the landing to the capture screen, its help closed, then the menu's brands panel open.
const char* TO_CAPTURE = "wait-for Featured 20000\ntap MultiDevice/View/featured/btnSkip\n"
                         "wait-for Help 5000\ntap Help\nwait 100\n";
const char* OPEN_BRANDS = "tap btnHamburger\nwait 400\ntap btnBrands\nwait 400\n";
const char* CLOSE_BRANDS = "tap btnSwipe\nwait 800\n";
// A capture of the back camera, which searches; its answer (or the alert that there is none)
// has come when the wait ends.
const char* CAPTURE = "tap btnStart\nwait 4000\n";

std::string storedValue(const std::string& db, const std::string& store, const std::string& key) {
    std::string out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT value FROM entries WHERE store = ?1 AND key = ?2", -1,
                               &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, store.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW)
                if (const unsigned char* t = sqlite3_column_text(st, 0))
                    out = reinterpret_cast<const char*>(t);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

class MatchingRequestFlow : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<LocalServer>(run.file(""));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        relay = std::make_unique<GatewayRecorder>(*server);
        ASSERT_GT(relay->port(), 0) << "the relay did not start";
        relay->writeConfigs(run.file("configs"));
        // A first launch that hides the prompt, so that later launches open on the landing.
        auto first = script("wait-for btnHide 20000\ntap btnHide\nwait 300\n");
        ASSERT_EQ(first.exitCode, 0) << first.output;
    }
    RunResult script(const std::string& text, const std::string& device = "android-720") {
        std::vector<std::string> extra = {
            "--front-camera", FACE, "--back-camera", FACE, "--config-dir", run.file("configs")};
        return run.script(device, text + "wait 500\nquit\n", extra);
    }
    std::vector<GatewayRecorder::Call> searches() const { return relay->calls(MATCHING); }
    // The searches after the first `n`.
    std::vector<GatewayRecorder::Call> since(size_t n) const {
        auto all = searches();
        return {all.begin() + std::ptrdiff_t(std::min(n, all.size())), all.end()};
    }
    // The chosen-look frames of the first `n` brand rows in a dump.
    std::vector<int> rowFrames(const nlohmann::json& tree, int n) {
        std::vector<int> frames;
        for (int i = 0; i < n; ++i) {
            const auto* row = named(tree, "brand" + std::to_string(i));
            frames.push_back(row ? (*row)["frame"].get<int>() : -1);
        }
        return frames;
    }

    FlowRun run;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<GatewayRecorder> relay;
};

TEST_F(MatchingRequestFlow, TheFeaturedScoutSearchesAllBrandsWhateverTheFilter) {
    // A brand filter chosen first, so that leaving it out is the scout's doing.
    auto chose = script(std::string(TO_CAPTURE) + OPEN_BRANDS + "tap brand1\nwait 100\n" +
                        CLOSE_BRANDS + "model chosen.json\n");
    ASSERT_EQ(chose.exitCode, 0) << chose.output;
    const nlohmann::json chosen = run.json("chosen.json")["searchBy"];
    ASSERT_EQ(chosen.size(), 1u);

    // The third panel of the default collection: blush, 0xE88092, no company.
    const size_t from = searches().size();
    auto r = script("wait-for Featured 20000\nwait 1500\n"
                    "drag MultiDevice/View/featured/holder/strip -300 0 300\nwait 900\n"
                    "drag MultiDevice/View/featured/holder/strip -300 0 300\nwait 900\n"
                    "tap MultiDevice/View/featured/btnCapture\nwait 1500\nmodel model.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto model = run.json("model.json");
    EXPECT_EQ(model["companyString"], "");
    EXPECT_EQ(model["hex"], 0xE88092);
    EXPECT_EQ(model["makeupArea"], "blush");
    EXPECT_EQ(model["currentMakeup"], "blush");
    EXPECT_EQ(model["assetType"], 100);
    EXPECT_EQ(model["searchBy"], chosen) << "the stored choice stays";

    // The scout's search only: the capture screen it opens finds the same one already asked.
    auto sent = since(from);
    ASSERT_EQ(sent.size(), 1u);
    const nlohmann::json& args = sent.back().args;
    ASSERT_EQ(args.size(), 14u) << args.dump();
    EXPECT_EQ(args[AREA], "blush");
    EXPECT_EQ(args[HUE], 349);
    EXPECT_EQ(args[SATURATION], 44);
    EXPECT_EQ(args[BRIGHTNESS], 90);
    EXPECT_EQ(args[BRANDS], "");
    EXPECT_EQ(args[COMPANY], "");
}

TEST_F(MatchingRequestFlow, AScoutOverTheCaptureScreenSearchesAllBrandsToo) {
    // A brand filter chosen, then a collection from the menu over the capture screen; its first
    // panel is lipstick, 0x7B2145, from the company "Calyxa,".
    const size_t from = searches().size();
    auto r = script(std::string(TO_CAPTURE) + OPEN_BRANDS + "tap brand1\nwait 100\n" +
                    CLOSE_BRANDS + "model chosen.json\ntap btnFeatured\nwait 400\n" +
                    "tap featured0\nwait-for Featured 5000\nwait 1500\n" +
                    "tap MultiDevice/View/featured/btnCapture\nwait 1500\nmodel model.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto model = run.json("model.json");
    EXPECT_EQ(model["companyString"], "Calyxa") << "the panel's, less the comma the search drops";
    EXPECT_EQ(model["hex"], 0x7B2145);
    EXPECT_EQ(model["searchBy"], run.json("chosen.json")["searchBy"]) << "the stored choice stays";

    // The capture screen's search, the filter's, then the scout's and nothing between.
    auto sent = since(from);
    ASSERT_EQ(sent.size(), 3u);
    const nlohmann::json& args = sent.back().args;
    EXPECT_EQ(args[AREA], "Lipstick");
    EXPECT_EQ(args[HUE], 336);
    EXPECT_EQ(args[SATURATION], 73);
    EXPECT_EQ(args[BRIGHTNESS], 48);
    EXPECT_EQ(args[BRANDS], "");
    EXPECT_EQ(args[COMPANY], "");
}

TEST_F(MatchingRequestFlow, TwoChosenBrandsAreSentOnLeavingThePanelAndAfterARestart) {
    size_t from = searches().size();
    auto r = script(std::string(TO_CAPTURE) + OPEN_BRANDS + "model offered.json\n" +
                    "tap brand0\nwait 100\ntap brand2\nwait 100\n" + CLOSE_BRANDS);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto offered = run.json("offered.json")["brands"];
    ASSERT_GE(offered.size(), 3u);
    const std::string a = offered[0], b = offered[2];
    // The capture screen's search as it is shown, with no filter yet, then the panel's.
    auto sent = since(from);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].args[BRANDS], nlohmann::json::array());
    EXPECT_EQ(sent[1].args[BRANDS], (nlohmann::json{a, b}));
    EXPECT_EQ(sent[1].args[COMPANY], a + "," + b);

    // After a restart the capture screen's search and a capture's carry the same filter.
    from = searches().size();
    auto again = script(std::string(TO_CAPTURE) + CAPTURE);
    ASSERT_EQ(again.exitCode, 0) << again.output;
    sent = since(from);
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& call : sent) {
        EXPECT_EQ(call.args[BRANDS], (nlohmann::json{a, b}));
        EXPECT_EQ(call.args[COMPANY], a + "," + b);
    }
}

// Every way out of the brands panel, with and without a change to the choice made in it.
TEST_F(MatchingRequestFlow, LeavingTheBrandsPanelSearchesOnlyWhenTheChoiceChanged) {
    struct Case {
        const char* exit;
        const char* script;
    };
    const Case exits[] = {
        {"the handle", "tap btnSwipe\nwait 800\n"},
        {"the logo", "tap logo\nwait 800\n"},
        {"a tap on the camera", "tap 450 300\nwait 800\n"},
        {"a swipe to the left", "swipe left\nwait 800\n"},
    };
    for (const Case& c : exits) {
        for (bool change : {false, true}) {
            SCOPED_TRACE(std::string(c.exit) + (change ? ", brand1 tapped" : ", unchanged"));
            const size_t from = searches().size();
            auto r =
                script(std::string(TO_CAPTURE) + "model shown.json\n" + OPEN_BRANDS +
                       (change ? "tap brand1\nwait 100\n" : "") + c.script + "model left.json\n");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            // The capture screen's search as it is shown, then the panel's after a change.
            auto sent = since(from);
            ASSERT_EQ(sent.size(), change ? 2u : 1u);
            EXPECT_EQ(sent[0].args[BRANDS], run.json("shown.json")["searchBy"]);
            EXPECT_EQ(sent.back().args[BRANDS], run.json("left.json")["searchBy"]);
        }
    }
}

TEST_F(MatchingRequestFlow, BrandNamesWithCommasAndMarkupAreStoredAndSentAsTheyAre) {
    // With a seed brand among the chosen, so that the searches find shades and no alert stops
    // the run.
    const std::vector<std::string> names = {"Rouge, Noir & Co", "<b>Lumi</b>", "Brisova",
                                            "Aster \"Deluxe\" 'Paris'"};
    relay->replace("/api/get_filter_brands.php", nlohmann::json{{"brands", names}}.dump(),
                   "application/json");
    size_t from = searches().size();
    auto r =
        script(std::string(TO_CAPTURE) + OPEN_BRANDS + "dump rows.json\n" +
               "tap brand0\nwait 100\ntap brand1\nwait 100\ntap brand2\nwait 100\n" + CLOSE_BRANDS);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto rows = run.json("rows.json");
    for (int i = 0; i < 4; ++i) {
        const auto* row = named(rows, "brand" + std::to_string(i));
        ASSERT_TRUE(row) << i;
        const auto* label = named(*row, "itemLabel");
        ASSERT_TRUE(label) << i;
        EXPECT_EQ((*label)["text"], names[size_t(i)]) << "shown as text, not read as markup";
    }

    const nlohmann::json chosen = {names[0], names[1], names[2]};
    auto sent = since(from);
    ASSERT_EQ(sent.size(), 2u) << "the capture screen's search and the panel's";
    EXPECT_EQ(sent[1].args[BRANDS], chosen);
    EXPECT_EQ(sent[1].args[COMPANY], names[0] + "," + names[1] + "," + names[2]);
    auto stored = nlohmann::json::parse(
        storedValue(run.file("data/stores.sqlite"), "settings", "list"), nullptr, false);
    EXPECT_EQ(stored, chosen);

    // A restart reads them back whole: the same rows chosen, the same filter sent.
    from = searches().size();
    auto again = script(std::string(TO_CAPTURE) + OPEN_BRANDS + "dump again.json\n" +
                        "tap brand3\nwait 100\n" + CLOSE_BRANDS);
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(rowFrames(run.json("again.json"), 4), (std::vector<int>{2, 2, 2, 1}));
    sent = since(from);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].args[BRANDS], chosen);
    EXPECT_EQ(sent[1].args[BRANDS], (nlohmann::json{names[0], names[1], names[2], names[3]}));
    EXPECT_EQ(sent[1].args[COMPANY], names[0] + "," + names[1] + "," + names[2] + "," + names[3]);
}

TEST_F(MatchingRequestFlow, ALongBrandListScrollsToItsLastRowOnPhonesAndTablets) {
    std::vector<std::string> names = {"Amarelle"};
    for (int i = 0; i < 45; ++i) names.push_back("Brand " + std::to_string(i));
    const std::string last = "Norvel Atelier Professional Cosmetics Collection";
    names.push_back(last);
    relay->replace("/api/get_filter_brands.php", nlohmann::json{{"brands", names}}.dump(),
                   "application/json");
    const std::string lastRow = "brand" + std::to_string(names.size() - 1);
    struct Case {
        const char* device;
        double screenH;
    };
    for (const Case& c :
         {Case{"android-720", 1280}, Case{"iphone4", 960}, Case{"ipad-retina", 2048}}) {
        SCOPED_TRACE(c.device);
        std::filesystem::remove_all(run.file("data"));
        const size_t from = searches().size();
        // Amarelle is chosen as well, so that the capture screen's searches find shades.
        auto r = script(std::string("wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\n"
                                    "tap Help\nwait 100\n") +
                            OPEN_BRANDS + "tap brand0\nwait 100\ndrag brand3 0 -4000 300\n" +
                            "wait 1500\ndump scrolled.json\nscreenshot scrolled.png\ntap " +
                            lastRow + "\nwait 100\n" + CLOSE_BRANDS,
                        c.device);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        auto tree = run.json("scrolled.json");
        const auto* row = named(tree, lastRow);
        ASSERT_TRUE(row);
        const auto& b = (*row)["bounds"];
        EXPECT_NEAR(b[1].get<double>() + b[3].get<double>(), c.screenH, 1)
            << "the last row rests at the foot of the screen";
        const auto* label = named(*row, "itemLabel");
        ASSERT_TRUE(label);
        EXPECT_NE((*label)["text"], last) << "fitted to the row";
        EXPECT_EQ(run.pngSize("scrolled.png").second, int(c.screenH));
        // The tap on the scrolled-to row chose it by its full name.
        auto sent = since(from);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().args[BRANDS], (nlohmann::json{"Amarelle", last}));
    }
}

} // namespace
