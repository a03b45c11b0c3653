/*
 * Runs the app once in a real window on a virtual X display, then judges that run from its exit
 * code, the dumped tree and the screenshot.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "FlowRun.h"
#include "platform/display/ImageCodec.h"

using namespace flows;

namespace {
// The shell's `command -v` exits 0 only if it finds the program, so a machine without it skips the
// test.
bool haveXvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }
} // namespace

TEST(DesktopWindow, ShowsTheSplashAndTakesEscapeAsTheBackKey) {
    if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    FlowRun run;
    // The key at 1200 precedes the quit at 2500, so the dump and picture made on quit show the
    // state after it.
    auto r = run.run({"--device", "ipad2", "--data-dir", run.file("data"), "--quit-after", "2500",
                      "--back-key-after", "1200", "--screenshot-on-quit", run.file("window.png"),
                      "--dump-on-quit", run.file("tree.json")},
                     {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tree = run.json("tree.json");
    ASSERT_TRUE(tree.is_object()) << r.output;
    const auto* bg = findPath(tree, "MultiDevice/Splash/bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ((*bg)["visible"], true);
    EXPECT_EQ(tree["device"]["backKeys"]["pressed"], 1) << "Escape did not reach the app";
    EXPECT_EQ(tree["device"]["backKeys"]["prevented"], 1);
    // The window is the 768 x 1024 screen scaled to fit a 1024-pixel-high desktop.
    auto [w, h] = run.pngSize("window.png");
    EXPECT_GT(w, 300);
    // The tolerance absorbs rounding to whole pixels: a window 600 wide may be about 788 to 812
    // high.
    EXPECT_NEAR(double(h) / w, 1024.0 / 768.0, 0.02);
    // The splash's gradient: pale rose at the top-left corner, deep plum at the bottom-right.
    auto shot = veluna::ImageCodec::loadFile(run.file("window.png"));
    ASSERT_TRUE(shot) << shot.error();
    // Both samples lie four pixels in from their corner pixel.
    uint32_t top = (*shot)->getPixel(4, 4), bottom = (*shot)->getPixel(w - 5, h - 5);
    EXPECT_GT(top >> 16, 0xe0u) << std::hex << top;
    EXPECT_GT((top >> 16) & 0xff, top & 0xff) << std::hex << top;
    EXPECT_LT((bottom >> 8) & 0xff, 0x50u) << std::hex << bottom;
    EXPECT_GT(bottom & 0xff, (bottom >> 8) & 0xff) << std::hex << bottom;
}
