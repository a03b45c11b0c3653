#include <sstream>

#include <gtest/gtest.h>

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/display/BitmapData.h"
#include "platform/display/Sprite.h"
#include "platform/display/TextField.h"
#include "platform/input/TouchEvent.h"
#include "support/TempDir.h"

#include <fstream>
#include <iterator>

using namespace veluna;

namespace {
// A tiny app: a panel holding a button and a hidden twin, counting taps on the button.
class Panel : public Sprite {
public:
    const char* typeName() const override { return "Panel"; }
};

struct ScriptFixture : ::testing::Test {
    HeadlessBackend backend{*DeviceProfile::find("android-720")};
    std::shared_ptr<Panel> panel = make<Panel>();
    std::shared_ptr<Sprite> btnScout = make<Sprite>();
    std::shared_ptr<Sprite> hidden = make<Sprite>();
    int taps = 0;
    int doubleTaps = 0;
    // Kept as members because a listener lasts only as long as its Subscription. Being declared
    // last, they are released before the button they listen to.
    Subscription tapSub, doubleSub;

    ScriptFixture() {
        btnScout->name = "btnScout";
        btnScout->graphics.beginFill(0xff0000);
        btnScout->graphics.drawRect(0, 0, 200, 100);
        btnScout->graphics.endFill();
        // The button covers x 100 to 300 and y 300 to 400, so its centre is (200, 350). The
        // coordinates in the tests below depend on this.
        btnScout->setPosition(100, 300);
        hidden->name = "btnScout";
        hidden->visible = false;
        // Added before the visible button and under the same name, so a lookup that ignores
        // visibility meets the hidden node first.
        panel->addChild(hidden);
        panel->addChild(btnScout);
        backend.start({[this](Stage& stage) {
                           stage.addChild(panel);
                           return panel;
                       },
                       nullptr});
        tapSub = btnScout->on(TouchEvent::TAP, [this] { ++taps; });
        doubleSub = btnScout->on(TouchEvent::DOUBLE_TAP, [this] { ++doubleTaps; });
    }
    ScriptRunner& runner() { return backend.runner(); }
};
} // namespace

TEST_F(ScriptFixture, QueriesFindPathsNamesAndClassNames) {
    EXPECT_EQ(runner().find("Panel/btnScout"), hidden.get()) << "a path takes the first match";
    EXPECT_EQ(runner().find("btnScout"), btnScout.get()) << "a bare name skips hidden nodes";
    EXPECT_EQ(runner().find("Panel"), panel.get());
    EXPECT_EQ(runner().find("Panel/nothing"), nullptr);
    // No node has this name or class, so the result is null and not some nearest match.
    EXPECT_EQ(runner().find("View"), nullptr);
}

TEST_F(ScriptFixture, TapsAndDoubleTapsReachTheNode) {
    // Gives three taps: one from the first command and two from the double tap. The wait keeps the
    // first tap from pairing with the next, and (5, 5) lies outside the button.
    auto r = runner().runScript("tap btnScout\nwait 400\ndouble-tap btnScout\ntap 5 5\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(doubleTaps, 1);
    EXPECT_EQ(taps, 3);
}

TEST_F(ScriptFixture, ErrorsNameTheLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"wait 10\nfrobnicate\n", "line 2: frobnicate: unknown command"},
        {"# comment\n\nwait-for View 200\n", "line 3: wait-for: \"View\" not found within 200 ms"},
        {"tap nowhere", "line 1: tap: \"nowhere\" not found"},
        {"wait soon", "line 1: wait: usage: wait MS"},
        {"alert-press 1", "line 1: alert-press: no alert is shown"},
        {"swipe up", "line 1: swipe: usage: swipe left|right"},
    };
    for (const auto& c : cases) {
        auto r = runner().runScript(c.script);
        EXPECT_FALSE(r.ok) << c.script;
        EXPECT_EQ(r.message, c.message);
    }
    // The same kind of failure, run through the backend, comes back as an exit code.
    EXPECT_EQ(backend.runScriptText("wait 1\nbogus\n", std::cerr),
              HeadlessBackend::EXIT_SCRIPT_ERROR);
}

TEST_F(ScriptFixture, EveryCommandRefusesExtraWordsWithItsUsageForm) {
    std::istringstream forms(ScriptRunner::usage());
    std::string form;
    int count = 0;
    while (std::getline(forms, form)) {
        ++count;
        // For a form without a space, find returns npos and substr yields the whole line. Name and
        // form are then equal, which marks a command without arguments.
        std::string name = form.substr(0, form.find(' '));
        // Five extra words are one more than the four that drag accepts. The 7 is the line number
        // the message must repeat.
        auto r = runner().runLine(name + " a b c d e", 7);
        EXPECT_FALSE(r.ok) << form;
        std::string expected = form == name ? "takes no arguments" : "usage: " + form;
        EXPECT_EQ(r.message, "line 7: " + name + ": " + expected);
    }
    // An empty usage text would skip the loop and let the test pass without checking anything.
    EXPECT_GT(count, 0);
    EXPECT_NE(ScriptRunner::usage().find("drag NODE DX DY [MS]\n"), std::string::npos);
}

TEST_F(ScriptFixture, AlertIsModalDumpedAndAnswered) {
    std::vector<int> answers;
    backend.device().showAlert("No Matching Results", "none", {"Close", "Later"},
                               [&](int i) { answers.push_back(i); });
    auto dump = runner().dumpJson();
    // The alert must be the last child in the dump. The reference points into dump, which
    // therefore has to stay alive.
    const auto& last = dump["children"].back();
    EXPECT_EQ(last["path"], "alert");
    EXPECT_EQ(last["title"], "No Matching Results");
    EXPECT_EQ(last["buttons"], nlohmann::json({"Close", "Later"}));

    // Taps on the app's button go nowhere while the dialog is up.
    ASSERT_TRUE(runner().tap("btnScout")) << runner().lastError();
    EXPECT_EQ(taps, 0);
    // A tap on the dialog's second button answers it.
    ASSERT_TRUE(runner().tap("alert/button2")) << runner().lastError();
    // Button names count from 1 but the callback receives an index from 0, so button2 answers with
    // 1.
    EXPECT_EQ(answers, std::vector<int>{1});
    EXPECT_EQ(backend.device().currentAlert(), nullptr);
    ASSERT_TRUE(runner().tap("btnScout"));
    EXPECT_EQ(taps, 1);

    backend.device().showAlert("Again", "m", {"OK"}, [&](int i) { answers.push_back(10 + i); });
    // There is only one button, so this fails and must leave the alert open for the next press.
    // That press reports index 0, recorded as 10 + 0.
    auto r = runner().runScript("alert-press 2\n");
    EXPECT_FALSE(r.ok);
    r = runner().runScript("alert-press 1\n");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(answers, (std::vector<int>{1, 10}));
}

TEST_F(ScriptFixture, AlertIsDrawnAboveTheApp) {
    auto before = backend.screen().snapshot();
    backend.device().showAlert("Title", "Message", {"OK"}, nullptr);
    auto after = backend.screen().snapshot();
    // The dialog's light box covers the centre; the dim darkens the red button outside it.
    EXPECT_EQ(before->getPixel(360, 640), 0x000000u);
    // The low byte is blue, which is zero in the black picture before the alert and high in the
    // light box.
    EXPECT_GT(after->getPixel(360, 640) & 0xff, 0xd0u);
    // The point (150, 320) is on the red button but outside the dialog. Its red channel starts at
    // 0xff and must end up darker yet still clearly visible.
    uint32_t red = after->getPixel(150, 320) >> 16;
    EXPECT_LT(red, 0xd0u);
    EXPECT_GT(red, 0x80u);
}

TEST_F(ScriptFixture, BackKeyAndLifecycleCommands) {
    int prevented = 0;
    auto keySub = backend.screen().stage().on("keyDown", [&](Event& e) {
        e.preventDefault();
        ++prevented;
    });
    auto r = runner().runScript("key back\ndeactivate\nnetwork off\n");
    ASSERT_TRUE(r.ok) << r.message;
    // The script ran to its last line without the app being left, which is a different outcome
    // from an early end.
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(prevented, 1);
    EXPECT_FALSE(backend.device().isActive());
    EXPECT_FALSE(backend.device().isNetworkUp());
    keySub.reset();
    // Unprevented, the back key leaves the app and ends the script.
    r = runner().runScript("activate\nkey back\nwait 10\nfrobnicate\n");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.line, 2);
}

TEST_F(ScriptFixture, DragMovesTheFinger) {
    std::vector<double> xs;
    auto moveSub = btnScout->on(TouchEvent::TOUCH_MOVE, [&](Event& e) {
        xs.push_back(static_cast<TouchEvent&>(e).stageX);
    });
    ASSERT_TRUE(runner().drag("btnScout", 60, 0, 300));
    ASSERT_FALSE(xs.empty());
    // The drag starts at the button's centre, so the finger ends at 200 + 60.
    EXPECT_DOUBLE_EQ(xs.back(), 260);
    // The finger must travel in several steps over the 300 ms instead of jumping to the end.
    EXPECT_GT(xs.size(), 3u);

    // A distance with "%" is a share of the screen's side: 10 % of 720 and 2 % of 1280 pixels
    // from the centre, still over the button.
    std::vector<double> ys;
    // Replaces the earlier listener, which recorded x only.
    moveSub = btnScout->on(TouchEvent::TOUCH_MOVE, [&](Event& e) {
        xs.push_back(static_cast<TouchEvent&>(e).stageX);
        ys.push_back(static_cast<TouchEvent&>(e).stageY);
    });
    // Emptied so that the last x below cannot be left over from the first drag.
    xs.clear();
    auto r = runner().runScript("drag btnScout 10% 2% 300\n");
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_FALSE(xs.empty());
    EXPECT_DOUBLE_EQ(xs.back(), 200 + 72);
    EXPECT_DOUBLE_EQ(ys.back(), 350 + 25.6);
    // The percent sign is accepted once and only after the number.
    for (const char* bad : {"drag btnScout %10 0\n", "drag btnScout 10%% 0\n"})
        EXPECT_FALSE(runner().runScript(bad).ok) << bad;
}

TEST_F(ScriptFixture, TouchCommandsDeliverTheirEvents) {
    struct Case {
        const char* script;
        std::vector<std::string> onButton; // touch events the button receives, in order
        // The sign gives the direction: -1 for left and 1 for right.
        int swipeOffset;                   // 0: no swipe reaches the stage
    };
    const Case cases[] = {
        {"press 150 350\nmove 152 351\nrelease 152 351\n",
         {TouchEvent::TOUCH_DOWN, TouchEvent::TOUCH_MOVE, TouchEvent::TOUCH_UP, TouchEvent::TAP},
         0},
        {"swipe left\n", {}, -1},
        {"swipe right\n", {}, 1},
    };
    // The cases expect plain touches as well as swipes, so the mode has to cover both.
    backend.screen().input().setInputMode(InputManager::InputMode::TouchAndGestures);
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        std::vector<Subscription> subs;
        // The type is captured by value, since the loop variable changes with each pass while the
        // listeners stay.
        for (const char* type : {TouchEvent::TOUCH_DOWN, TouchEvent::TOUCH_MOVE,
                                 TouchEvent::TOUCH_UP, TouchEvent::TAP})
            subs.push_back(btnScout->on(type, [&seen, type] { seen.push_back(type); }));
        std::vector<int> swipes;
        subs.push_back(backend.screen().stage().on(TouchEvent::SWIPE, [&](Event& e) {
            swipes.push_back(static_cast<TouchEvent&>(e).offsetX);
        }));
        // The wait lets delayed events arrive before the lists are compared. In the first case the
        // finger moves just 2 and 1 pixels, which must still count as a tap.
        auto r = runner().runScript(std::string(c.script) + "wait 400\n");
        ASSERT_TRUE(r.ok) << c.script << r.message;
        EXPECT_EQ(seen, c.onButton) << c.script;
        EXPECT_EQ(swipes, c.swipeOffset ? std::vector<int>{c.swipeOffset} : std::vector<int>{})
            << c.script;
    }
}

TEST_F(ScriptFixture, ExitAnnouncesItselfAndEndsTheScript) {
    int exiting = 0;
    auto sub = backend.device().on(Device::EXITING, [&] { ++exiting; });
    auto r = runner().runScript("exit\nfrobnicate\n");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.finished);
    // The run ends on the exit line itself, so the bad command after it is never read.
    EXPECT_EQ(r.line, 1);
    EXPECT_EQ(exiting, 1);
}

TEST_F(ScriptFixture, ShareHandOffsAreRecordedInTheDump) {
    ShareRequest withPicture;
    withPicture.subject = "My look";
    withPicture.message = "Wearing it";
    withPicture.image = BitmapData::create(360, 640, Transparency::Opaque, 0xFFFFFFFF);
    backend.device().share(withPicture);
    backend.device().share(ShareRequest{});
    auto shares = runner().dumpJson()["device"]["shares"];
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0]["subject"], "My look");
    EXPECT_EQ(shares[0]["message"], "Wearing it");
    EXPECT_EQ(shares[0]["picture"], nlohmann::json({360, 640}));
    EXPECT_TRUE(shares[1]["picture"].is_null());
    EXPECT_EQ(shares[1]["subject"], "");
}

TEST_F(ScriptFixture, InvalidTextIsWrittenReplacedByDumpAndModel) {
    // A label and a model field holding bytes FF FE and a stray B1 (a remote record, a Latin-1
    // configuration value): both files are written, the bad bytes as replacement characters.
    auto label = make<TextField>();
    label->name = "label";
    label->setText("Brand \xFF\xFE and \xB1");
    panel->addChild(label);
    runner().setModelWriter([] { return nlohmann::json{{"brand", "A\xFF\xFE"}}; });
    test::TempDir dir;
    const std::string tree = dir.path() + "/tree.json", model = dir.path() + "/model.json";
    auto r = runner().runScript("dump " + tree + "\nmodel " + model + "\n");
    ASSERT_TRUE(r.ok) << r.message;
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_NE(read(tree).find("Brand \xEF\xBF\xBD\xEF\xBF\xBD and \xEF\xBF\xBD"),
              std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(read(model))["brand"], "A\xEF\xBF\xBD\xEF\xBF\xBD");
}
