// The screens a person moves between, run headless against the reference server on loopback with
// the astronaut portrait as both cameras: the prompt, the capture screen with its help, the slide
// menu, the try-on screen, the bars' button states and the back key.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sstream>

#include "FlowRun.h"
#include "LocalServer.h"

using namespace flows;

namespace {

// Every simulated camera shows this one picture, taken from the skimage package for Python 3. A
// run that names it for the front camera alone leaves the device without a back camera.
const char* FACE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// The stored JSON text of a key in the app's local stores; "" when absent.
std::string stored(const std::string& db, const std::string& store, const std::string& key) {
    // The handle starts as null and is closed below whether or not the open worked: SQLite can
    // hand back a handle even from a failed open, and closing null does nothing. A failure at any
    // step leaves `out` empty.
    sqlite3* h = nullptr;
    std::string out;
    // Read-only mode creates no file, so looking for a store that the app never wrote cannot leave
    // an empty database behind.
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT value FROM entries WHERE store = ? AND key = ?", -1, &st,
                               nullptr) == SQLITE_OK) {
            // SQLite numbers parameters from 1, and SQLITE_TRANSIENT makes it copy the text during
            // the call.
            sqlite3_bind_text(st, 1, store.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
            // A std::string must not be built from a null pointer, hence the test of the column as
            // well as of the row. The text belongs to the statement and has to be copied before it
            // is finalized.
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        // Finalizing null is harmless, so this also covers a failed prepare. It must come before
        // the close, which refuses a connection that still has open statements.
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

// Leaves the prompt and closes the help that the first visit of the capture screen opens.
const char* TO_CAPTURE = "wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ntap Help\n"
                         "wait 100\n";

// GoogleTest builds a new fixture for each test, while the script calls within one test share
// `run` and the server. That sharing is how a test plays a relaunch: the second call finds the
// stores that the first one wrote, and the reports of both add up.
class NavigationFlow : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no script is launched against a
    // server that did not start.
    void SetUp() override {
        server = std::make_unique<LocalServer>(run.file(""));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        server->writeConfigs(run.file("configs"));
    }
    // A run of `text` on `device`; the script ends with a pause so that reports reach the server.
    RunResult script(const std::string& text, const std::string& device = "android-720",
                     std::vector<std::string> extra = {"--front-camera", FACE, "--back-camera",
                                                       FACE}) {
        // The configuration directory is added after the caller's options. A test that passes its
        // own camera list thus replaces the default pair of cameras but still reaches this test's
        // server.
        extra.insert(extra.end(), {"--config-dir", run.file("configs")});
        return run.script(device, text + "wait 1000\nquit\n", extra);
    }
    // The app's own stores, as opposed to the server's database. Their values are JSON text, so a
    // stored string comes back with its double quotes.
    std::string db() const { return run.file("data/stores.sqlite"); }
    nlohmann::json dump(const std::string& name) const { return run.json(name); }

    // Members are destroyed in reverse order, so the server, which was given a path from `run`,
    // goes before it.
    FlowRun run;
    std::unique_ptr<LocalServer> server;
};

} // namespace

// Checks one untouched launch from three sides: the tree on screen, the local stores and the
// reports that reached the server. As the script taps nothing, the stored "unselected" can only
// come from the start itself.
TEST_F(NavigationFlow, FirstLaunchShowsThePromptAndReportsTheFirstRun) {
    auto r = script("wait-for GettingStarted 20000\nwait 300\ndump tree.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = dump("tree.json");
    const auto* prompt = findPath(tree, "MultiDevice/View/prompt");
    ASSERT_TRUE(prompt) << tree.dump();
    EXPECT_EQ((*prompt)["type"], "GettingStarted");
    for (const char* part : {"bg", "shield", "tips", "btnHide", "btnSkip"})
        EXPECT_TRUE(findPath(tree, std::string("MultiDevice/View/prompt/") + part)) << part;
    // The launch picture covers the screen.
    const auto* bg = findPath(tree, "MultiDevice/View/prompt/bg");
    ASSERT_TRUE(bg);
    // Indexes 2 and 3 of the bounds are the width and height, here the full 720 by 1280 of
    // android-720. The tolerance of 1 leaves room for rounding when the picture is scaled.
    EXPECT_NEAR((*bg)["bounds"][2].get<double>(), 720, 1);
    EXPECT_NEAR((*bg)["bounds"][3].get<double>(), 1280, 1);
    EXPECT_EQ(stored(db(), "prompt", "prompt"), "\"unselected\"") << "stored before any touch";

    std::string reports = server->reports();
    // The count has to be exact, so a report sent twice fails just as a lost one does.
    for (const char* action : {"First Run", "App Launched", "Operating System"})
        EXPECT_EQ(countReports(reports, action), 1) << action << "\n" << reports;
    EXPECT_EQ(countReports(reports, "Operating System", "6.0.1"), 0)
        << "the device answer may come later; the report carries what the model holds";
}

TEST_F(NavigationFlow, SkipOpensCaptureWithHelpOnItsFirstVisitOnly) {
    // One launch goes from capture to try-on with btnSave and back with btnScout. The wait for
    // ColorSwatch has to precede btnSave, which is off until the capture screen's search has
    // brought shades.
    auto r = script("wait-for btnSkip 20000\ntap btnSkip\nwait-for Help 5000\ndump help.json\n"
                    "tap Help\nwait 100\ndump closed.json\n"
                    "wait-for ColorSwatch 10000\n"
                    "tap btnSave\nwait 500\ntap btnScout\nwait 500\ndump again.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto help = dump("help.json");
    EXPECT_FALSE(findPath(help, "MultiDevice/View/prompt"));
    EXPECT_TRUE(findPath(help, "MultiDevice/View/colorCapture"));
    const auto* overlay = findPath(help, "MultiDevice/View/help");
    ASSERT_TRUE(overlay);
    EXPECT_EQ((*overlay)["type"], "Help");
    // Both help pages are in the tree at the same time, so finding a page proves nothing; its
    // visible flag tells which one is shown.
    EXPECT_EQ((*findPath(help, "MultiDevice/View/help/capture"))["visible"], true);
    EXPECT_EQ((*findPath(help, "MultiDevice/View/help/faceTracking"))["visible"], false);
    EXPECT_EQ((*findPath(help, "MultiDevice/View/help/capture/loupe"))["frame"], 2);
    // Frame 2 is the button's chosen look and frame 1 its normal one. It holds frame 2 as long as
    // the overlay is open and must fall back once the overlay is closed.
    EXPECT_EQ((*findPath(help, "MultiDevice/View/topNav/btnHelp"))["frame"], 2);

    auto closed = dump("closed.json");
    EXPECT_FALSE(findPath(closed, "MultiDevice/View/help"));
    EXPECT_EQ((*findPath(closed, "MultiDevice/View/topNav/btnHelp"))["frame"], 1);

    auto again = dump("again.json");
    EXPECT_TRUE(findPath(again, "MultiDevice/View/colorCapture")) << "back on the capture screen";
    EXPECT_FALSE(findPath(again, "MultiDevice/View/help")) << "help opens on the first visit only";

    std::string reports = server->reports();
    EXPECT_EQ(countReports(reports, "Select Prompt Skip"), 1) << reports;
    // The tap fell on the overlay, not on the top bar, yet the closing is reported under the top
    // bar's help.
    EXPECT_EQ(countReports(reports, "Select Top Nav Help", "Close"), 1) << reports;
    EXPECT_EQ(countReports(reports, "Select Bottom Nav Scout"), 1) << reports;
    // Skip leaves the stored state as it was, so the prompt returns at the next launch; btnHide is
    // what turns it into "selected".
    EXPECT_EQ(stored(db(), "prompt", "prompt"), "\"unselected\"");
}

TEST_F(NavigationFlow, TheMenuSlidesAndBlushSetsTheArea) {
    // The waits place the dumps in time: sliding.json is taken 100 ms after the tap and open.json
    // at least 400 ms later. The slide must therefore still be running at the first and be over by
    // the second; a change to its duration may need new waits here.
    auto r = script(std::string(TO_CAPTURE) +
                    "dump closed.json\ntap btnHamburger\nwait 100\ndump sliding.json\nwait 400\n"
                    "dump open.json\ntap Blush\nwait 100\nmodel model.json\ndump blush.json\n"
                    "swipe left\nwait 400\ndump shut.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Loads the dump and reads x within one expression, because findPath returns a pointer into
    // the tree it is given and the temporary tree is gone once the statement ends.
    auto x = [&](const char* file) {
        return (*findPath(dump(file), "MultiDevice/View/slideNav"))["x"].get<double>();
    };
    auto closed = dump("closed.json");
    const auto* menu = findPath(closed, "MultiDevice/View/slideNav");
    ASSERT_TRUE(menu);
    EXPECT_EQ((*menu)["type"], "SlideNav");
    // One inch wide on a widescreen phone at 320 DPI.
    EXPECT_DOUBLE_EQ(x("closed.json"), -320);
    // At -320 the right edge of the 320 wide menu touches the left edge of the screen, and at 0
    // the menu is fully out. Strict limits on both sides show that it was caught moving, without
    // fixing how far it had come.
    EXPECT_GT(x("sliding.json"), -320);
    EXPECT_LT(x("sliding.json"), 0);
    EXPECT_DOUBLE_EQ(x("open.json"), 0);
    EXPECT_EQ((*findPath(dump("open.json"), "MultiDevice/View/slideNav/btnSwipe"))["visible"],
              true);

    auto model = run.json("model.json");
    // The area, the makeup name and the asset type change as a set: blush goes with 100, as Lip
    // Gloss goes with lipgloss and 104.
    EXPECT_EQ(model["makeupArea"], "blush");
    EXPECT_EQ(model["currentMakeup"], "blush");
    EXPECT_EQ(model["assetType"], 100);
    auto blush = dump("blush.json");
    EXPECT_EQ((*findPath(blush, "MultiDevice/View/topNav/currentCategory/section"))["text"],
              "Scout Blush");
    const auto* row = findPath(blush, "MultiDevice/View/slideNav/Blush");
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["type"], "SlideNavItem");
    EXPECT_EQ((*row)["frame"], 2);
    // The rows are a single choice, so choosing Blush must also leave Lipstick in its normal look.
    EXPECT_EQ((*findPath(blush, "MultiDevice/View/slideNav/Lipstick"))["frame"], 1);
    EXPECT_DOUBLE_EQ(x("blush.json"), 0) << "the menu stays open";

    EXPECT_DOUBLE_EQ(x("shut.json"), -320) << "a left swipe closes it";
    EXPECT_EQ((*findPath(dump("shut.json"), "MultiDevice/View/slideNav/btnSwipe"))["visible"],
              false);
    // The choice is written to the stores as well as to the model; AStoredLipGlossRestoresThatArea
    // covers reading such a value back at the next launch.
    EXPECT_EQ(stored(db(), "defaults", "makeupSection"), "\"blush\"");
}

TEST_F(NavigationFlow, TheBottomBarFollowsTheScreens) {
    // btnClear is tapped on both screens, first while dimmed and then while live, so a single
    // Clear report shows that only the second tap was answered. The other two taps on the capture
    // screen set a dimmed button, Share, against a live one, Options.
    auto r = script(std::string(TO_CAPTURE) +
                    "dump capture.json\ntap btnClear\ntap btnShare\ntap btnOptions\nwait 100\n"
                    "wait-for ColorSwatch 10000\n"
                    "tap btnSave\nwait 500\ndump tryon.json\ntap btnClear\ntap btnFavorite\n"
                    "wait 100\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    struct Case {
        const char* file;
        const char* button;
        double alpha;
    };
    // An alpha of 0.3 marks a button that does not answer and 1.0 one that does. From capture to
    // try-on, Scout, Share and Clear come on, Options stays on, and Favorite stays off because
    // nothing has been saved.
    const Case cases[] = {
        {"capture.json", "btnScout", 0.3},   {"capture.json", "btnFavorite", 0.3},
        {"capture.json", "btnShare", 0.3},   {"capture.json", "btnClear", 0.3},
        {"capture.json", "btnOptions", 1.0}, {"tryon.json", "btnScout", 1.0},
        {"tryon.json", "btnFavorite", 0.3},  {"tryon.json", "btnShare", 1.0},
        {"tryon.json", "btnClear", 1.0},     {"tryon.json", "btnOptions", 1.0},
    };
    // Both trees are kept for the whole loop, since the pointers from findPath lead into them.
    const nlohmann::json capture = dump("capture.json"), tryon = dump("tryon.json");
    for (const auto& c : cases) {
        const auto& tree = std::string(c.file) == "capture.json" ? capture : tryon;
        const auto* b = findPath(tree, std::string("MultiDevice/View/bottomNav/") + c.button);
        ASSERT_TRUE(b) << c.file << " " << c.button;
        EXPECT_NEAR((*b)["alpha"].get<double>(), c.alpha, 1e-9) << c.file << " " << c.button;
        // The frame stays 1 for live and dimmed buttons alike; only the alpha tells them apart.
        EXPECT_EQ((*b)["frame"], 1) << c.file << " " << c.button;
    }
    EXPECT_TRUE(findPath(dump("tryon.json"), "MultiDevice/View/faceTracking"));
    std::string reports = server->reports();
    // The disabled buttons answered nothing; options swapped the capture camera.
    EXPECT_EQ(countReports(reports, "Select Bottom Nav Share"), 0) << reports;
    EXPECT_EQ(countReports(reports, "Select Bottom Nav Options"), 1) << reports;
    EXPECT_EQ(countReports(reports, "Select Bottom Nav Clear"), 1) << "only the try-on tap";
    EXPECT_EQ(countReports(reports, "Select Bottom Nav Favorite"), 0) << "nothing saved";
}

TEST_F(NavigationFlow, HideMakesTheNextLaunchSkipThePrompt) {
    // The first launch stores "selected" and the second one reads it. The second script has to
    // wait for the landing, as the prompt never comes, and it names btnSkip by its full path
    // because the prompt has a button of that name too.
    auto first = script("wait-for btnHide 20000\ntap btnHide\nwait 300\n");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(stored(db(), "prompt", "prompt"), "\"selected\"");
    EXPECT_EQ(countReports(server->reports(), "Select Prompt Toggle"), 1);
    // The second launch opens on the featured landing; its skip leads to the capture screen.
    auto second = script(
        "wait-for View 20000\nwait-for Featured 5000\ntap MultiDevice/View/featured/btnSkip\n"
        "wait-for colorCapture 5000\ndump tree.json\n");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    auto tree = dump("tree.json");
    EXPECT_FALSE(findPath(tree, "MultiDevice/View/featured"));
    EXPECT_FALSE(findPath(tree, "MultiDevice/View/prompt"));
    EXPECT_TRUE(findPath(tree, "MultiDevice/View/help")) << "the first visit of this run";
    std::string reports = server->reports();
    // The server outlives both launches, so its reports cover the two together: the first run is
    // counted once, the launches twice.
    EXPECT_EQ(countReports(reports, "First Run"), 1) << reports;
    EXPECT_EQ(countReports(reports, "App Launched"), 2) << reports;
}

TEST_F(NavigationFlow, TheBackKeyLeavesThePromptThenClosesHelpThenDoesNothing) {
    // The key is pressed four times: on the prompt, on the help, on the bare capture screen and on
    // the try-on screen. The last two presses must leave the screen as it is.
    auto r = script("wait-for btnSkip 20000\nkey back\nwait 100\ndump help.json\nkey back\n"
                    "wait 100\ndump capture.json\nkey back\nwait 100\ndump still.json\n"
                    "wait-for ColorSwatch 10000\n"
                    "tap btnSave\nwait 300\nkey back\nwait 100\ndump tryon.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto help = dump("help.json");
    EXPECT_FALSE(findPath(help, "MultiDevice/View/prompt"));
    EXPECT_TRUE(findPath(help, "MultiDevice/View/colorCapture"));
    EXPECT_TRUE(findPath(help, "MultiDevice/View/help"));
    EXPECT_FALSE(findPath(dump("capture.json"), "MultiDevice/View/help"));
    auto still = dump("still.json");
    EXPECT_TRUE(findPath(still, "MultiDevice/View/colorCapture"));
    // Three presses precede this dump and all three were kept from their default action, including
    // the third, which had nothing to close.
    EXPECT_EQ(still["device"]["backKeys"]["prevented"], 3);
    EXPECT_TRUE(findPath(dump("tryon.json"), "MultiDevice/View/faceTracking"));

    std::string reports = server->reports();
    // The key leaves the prompt as btnSkip does but without its report, whereas closing the help
    // is reported the same for the key as for a tap.
    EXPECT_EQ(countReports(reports, "Select Prompt Skip"), 0) << "the back key reports nothing";
    EXPECT_EQ(countReports(reports, "Select Top Nav Help", "Close"), 1) << reports;
    EXPECT_EQ(stored(db(), "prompt", "prompt"), "\"unselected\"");
}

TEST_F(NavigationFlow, AStoredLipGlossRestoresThatArea) {
    // This launch leaves the prompt by Skip, so the prompt comes up again in the second one. The
    // restored area is therefore checked before anything has been touched.
    auto first =
        script(std::string(TO_CAPTURE) + "tap btnHamburger\nwait 400\ntap LipGloss\nwait 100\n");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    // One area has three spellings: "Lip Gloss" in the stores and as the area, LipGloss as the
    // menu row and lipgloss as the makeup name. They cannot be swapped for one another.
    EXPECT_EQ(stored(db(), "defaults", "makeupSection"), "\"Lip Gloss\"");
    auto second = script("wait-for GettingStarted 20000\ndump tree.json\nmodel model.json\n");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    auto model = run.json("model.json");
    EXPECT_EQ(model["makeupArea"], "Lip Gloss");
    EXPECT_EQ(model["currentMakeup"], "lipgloss");
    EXPECT_EQ(model["assetType"], 104);
    auto tree = dump("tree.json");
    EXPECT_EQ((*findPath(tree, "MultiDevice/View/topNav/currentCategory/section"))["text"],
              "Scout Lip Gloss");
    EXPECT_EQ((*named(tree, "LipGloss"))["frame"], 2);
}

TEST_F(NavigationFlow, WithoutABackCameraTheCaptureScreenSaysSoAndSwapsToTheFront) {
    // The explicit list takes the place of the default cameras, so the back camera that the
    // capture screen starts on is missing. btnOptions then swaps to the front one.
    auto r = script(std::string(TO_CAPTURE) + "dump none.json\ntap btnOptions\nwait 200\n"
                                              "dump front.json\n",
                    "iphone4", {"--front-camera", FACE});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto none = dump("none.json");
    const auto* message = findPath(none, "MultiDevice/View/colorCapture/message");
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)["visible"], true);
    EXPECT_EQ((*message)["text"], "No camera is available.");
    auto front = dump("front.json");
    // The message stays in the tree and is merely hidden, so the check is on its visible flag and
    // not on its absence.
    EXPECT_EQ((*findPath(front, "MultiDevice/View/colorCapture/message"))["visible"], false);
    EXPECT_EQ((*findPath(front, "MultiDevice/View/colorCapture/container/video"))["visible"], true);
    EXPECT_EQ((*findPath(front, "MultiDevice/View/bottomNav"))["visible"], true);
}

TEST_F(NavigationFlow, LeavingAndComingBackOnEveryScreenKeepsItWorking) {
    // The app is sent away and brought back four times: on the prompt, over the help, with the
    // menu open and on the try-on screen. The two counts of 4 at the end stand for these.
    auto r = script("wait-for btnSkip 20000\ndeactivate\nactivate\ntap btnSkip\n"
                    "wait-for Help 5000\ndeactivate\nactivate\nwait 100\ndump help.json\n"
                    "tap Help\ntap btnHamburger\nwait 400\ndeactivate\nactivate\nswipe left\n"
                    "wait 400\nwait-for ColorSwatch 10000\ntap btnSave\nwait 500\n"
                    "deactivate\nwait 100\ndump away.json\nactivate\nwait 300\ndump back.json\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto help = dump("help.json");
    EXPECT_TRUE(findPath(help, "MultiDevice/View/help"));
    EXPECT_EQ((*findPath(help, "MultiDevice/View/colorCapture/container/video"))["visible"], true);
    auto back = dump("back.json");
    EXPECT_TRUE(findPath(back, "MultiDevice/View/faceTracking"));
    // The try-on video sits directly under View, while the capture screen's lies inside
    // colorCapture/container.
    EXPECT_EQ((*findPath(back, "MultiDevice/View/video"))["visible"], true);
    EXPECT_EQ((*findPath(back, "MultiDevice/View/bottomNav/btnScout"))["alpha"], 1.0);
    std::string reports = server->reports();
    EXPECT_EQ(countReports(reports, "Application Minimized"), 4) << reports;
    EXPECT_EQ(countReports(reports, "Application Maximized"), 4) << reports;
}
