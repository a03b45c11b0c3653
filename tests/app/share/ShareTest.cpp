// The photo countdown, the share screen and the busy animation.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/favorites/ScreenRig.h"
#include "app/share/Countdown.h"
#include "app/share/LoadingAnim.h"
#include "app/share/Share.h"
#include "platform/device/Device.h"
#include "platform/display/ImageCodec.h"

using namespace veluna;

namespace {

// Each step looks at the middle of a number's second: 3 at 500 ms, 2 at 1500 ms and 1 at 2500 ms,
// so a small shift in timing does not change which number is seen.
TEST(CountdownTest, CountsThreeTwoOneThenFlashesAndCompletes) {
    veluna::test::ScreenRig rig;
    auto countdown = make<Countdown>(rig.model);
    rig.stage->addChild(countdown);
    // The value -1 means that COMPLETE has not come, which the ASSERT_GE below tells apart from
    // any real time.
    double completedAt = -1;
    auto sub = countdown->on(Countdown::COMPLETE, [&] { completedAt = rig.loop.now(); });
    const double start = rig.loop.now();
    struct Step {
        double atMs;
        int number;
    };
    for (const Step& s : {Step{500, 3}, Step{1500, 2}, Step{2500, 1}}) {
        // runFor takes a span, not a moment, so the target is turned into the time still left.
        // From 500 to 1500 ms that is 1000 ms, and an overshoot in one step does not carry into
        // the next.
        rig.loop.runFor(start + s.atMs - rig.loop.now());
        EXPECT_EQ(countdown->number(), s.number) << s.atMs;
        EXPECT_EQ(countdown->seconds()->text(), std::to_string(s.number));
        EXPECT_EQ(countdown->secondsBack()->text(), std::to_string(s.number));
        EXPECT_EQ(countdown->flash()->alpha(), 0.0);
    }
    // At 3300 ms the countdown has already completed, about 200 ms before, and the flash must
    // still be fully opaque.
    rig.loop.runFor(start + 3300 - rig.loop.now());
    EXPECT_EQ(countdown->flash()->alpha(), 1.0);
    ASSERT_GE(completedAt, 0);
    EXPECT_NEAR(completedAt - start, 3100, 40);
    // A quarter of the screen wide, centred.
    const Rect disc = countdown->counter()->getChildByName("disc")->getBounds(nullptr);
    // The screen is 720 wide, so its centre is 360 and a quarter of it is 180.
    EXPECT_NEAR(disc.x + disc.width / 2, 360, 2);
    EXPECT_NEAR(disc.width, 180, 2);
}

// The two moments cover both phases: at 1500 ms a number is showing, and at 3050 ms the numbers
// are over but completion at about 3100 ms is still to come.
TEST(CountdownTest, ADiscardedCountdownNeverCompletes) {
    veluna::test::ScreenRig rig;
    int completed = 0;
    for (double dropAfter : {1500.0, 3050.0}) {
        auto countdown = make<Countdown>(rig.model);
        auto sub = countdown->on(Countdown::COMPLETE, [&] { ++completed; });
        rig.loop.runFor(dropAfter);
        // The countdown was never put on the stage, so this drops the test's own hold on it.
        // Running 3000 ms more goes well past the time at which it would have completed.
        countdown.reset();
        rig.loop.runFor(3000);
    }
    EXPECT_EQ(completed, 0);
}

// The red sprite fills the whole screen and would be hit if the countdown let a touch through. The
// points lie near two opposite corners and in the middle.
TEST(CountdownTest, TakesEveryTouchWhileItRuns) {
    veluna::test::ScreenRig rig;
    auto below = make<Sprite>();
    below->graphics.beginFill(0xFF0000);
    below->graphics.drawRect(0, 0, 720, 1280);
    rig.stage->addChild(below);
    auto countdown = make<Countdown>(rig.model);
    rig.stage->addChild(countdown);
    for (Point p : {Point{10, 10}, Point{360, 640}, Point{700, 1270}})
        EXPECT_EQ(rig.stage->hitTarget(p), countdown.get());
}

// Frames 1 to 24 step on by one, 25 goes back to 12, and a number outside 1 to 25, such as 0 or
// 40, starts again at 1.
TEST(LoadingAnimTest, PlaysTheIntroOnceThenLoopsTheSecondPart) {
    struct Case {
        int frame, next;
    };
    const Case cases[] = {{1, 2}, {11, 12}, {24, 25}, {25, 12}, {0, 1}, {40, 1}};
    for (const Case& c : cases) EXPECT_EQ(LoadingAnim::nextFrame(c.frame), c.next) << c.frame;

    veluna::test::ScreenRig rig;
    auto anim = make<LoadingAnim>(rig.model, rig.controller);
    EXPECT_FALSE(anim->visible);
    ASSERT_EQ(anim->anim()->totalFrames(), 25);
    anim->visible = true;
    std::vector<int> frames;
    // Thirty ticks run through the intro and into the loop: entry 0 is frame 1, entry 24 is frame
    // 25, entry 25 is frame 12, and the last entry is frame 16.
    for (int i = 0; i < 30; ++i) {
        anim->tick();
        frames.push_back(anim->anim()->currentFrame());
    }
    EXPECT_EQ(frames[0], 1);
    EXPECT_EQ(frames[24], 25);
    EXPECT_EQ(frames[25], 12);
    // Shown again later, it starts over.
    anim->visible = false;
    // A tick passes while the animation is hidden. The next visible tick must then show frame 1,
    // not carry on from 16 to 17.
    anim->tick();
    anim->visible = true;
    anim->tick();
    EXPECT_EQ(anim->anim()->currentFrame(), 1);
}

struct ShareTest : ::testing::Test, veluna::test::ScreenRig {
    // A reply as the server gives it: whether the request succeeded, and the body.
    using Reply = std::function<void(bool ok, const std::string& body)>;
    static Reply answer(Requests::TextReply reply) {
        return [reply](bool ok, const std::string& body) {
            if (ok) reply(body);
            else reply(Unexpected(std::string("failed")));
        };
    }
    struct Pending {
        std::vector<uint8_t> jpeg;
        Reply reply;
    };
    std::vector<Pending> uploads;
    std::vector<Reply> texts;
    Requests requests;
    int closes = 0;
    std::vector<Subscription> closeSubs;

    void SetUp() override {
        Requests::Transport web;
        web.shareUpload = [this](std::vector<uint8_t> jpeg, Requests::TextReply reply) {
            uploads.push_back({std::move(jpeg), answer(std::move(reply))});
        };
        web.shareTexts = [this](Requests::TextReply reply) {
            texts.push_back(answer(std::move(reply)));
        };
        requests = Requests(std::move(web));
        model.setShareBitmap(BitmapData::create(360, 640, Transparency::Opaque, 0xFFB03050));
    }
    std::shared_ptr<Share> open() {
        auto share = make<Share>(model, controller, requests);
        closeSubs.push_back(share->on(Share::CLOSE, [this] { ++closes; }));
        stage->addChild(share);
        return share;
    }
};

TEST_F(ShareTest, UploadsThePictureAndAsksForTheTexts) {
    auto share = open();
    ASSERT_EQ(uploads.size(), 1u);
    int w = 0, h = 0;
    // The size is read from the JPEG bytes themselves, so this checks what would be sent and not
    // the bitmap in the model.
    ASSERT_TRUE(ImageCodec::probeSize(uploads[0].jpeg.data(), uploads[0].jpeg.size(), &w, &h));
    EXPECT_EQ(w, 360);
    EXPECT_EQ(h, 640);
    ASSERT_EQ(texts.size(), 1u);

    uploads[0].reply(true, "<rsp stat=\"ok\"><file>https://img.example/s/1.jpg</file></rsp>");
    texts[0](true,
             R"({"email_subject":"My look","email_body":"Wearing it","facebook_message":"F"})");
    EXPECT_EQ(share->uploadedFile(), "https://img.example/s/1.jpg");
    EXPECT_EQ(share->emailSubject(), "My look");
    EXPECT_EQ(share->emailBody(), "Wearing it");
    EXPECT_EQ(share->facebookMessage(), "F");

    tapNode(*share->btnCompose());
    ASSERT_EQ(Device::instance().shares().size(), 1u);
    const ShareRequest& r = Device::instance().shares()[0];
    EXPECT_EQ(r.subject, "My look");
    EXPECT_EQ(r.message, "Wearing it");
    EXPECT_FALSE(r.flag);
    // The device is handed the model's own bitmap, not the address that the upload returned.
    EXPECT_EQ(r.image, model.shareBitmap());
    EXPECT_EQ(r.anchorX, 375);
    EXPECT_EQ(r.anchorY, 965);
    EXPECT_EQ(tracked.back(), "Share|Compose Share||-1");
    EXPECT_EQ(closes, 0);
}

TEST_F(ShareTest, FailedOrMissingRepliesLeaveTheScreenUsable) {
    struct Case {
        const char* why;
        bool uploadOk;
        std::string uploadBody;
        bool textsOk;
        std::string textsBody;
    };
    // The cases are a failed transfer, a well-formed refusal whose file must not be used, bodies
    // that are broken or of the wrong shape, and no reply at all.
    const Case cases[] = {
        {"both failed", false, "", false, ""},
        {"upload refused", true, "<rsp stat=\"fail\"><file>x</file></rsp>", true, "not json"},
        {"garbage", true, "<<<", true, "[1,2]"},
        {"no answer yet", true, "", true, ""},
    };
    for (const Case& c : cases) {
        // Requests of the previous round are dropped, so at(0) below is the one this round's
        // screen made.
        uploads.clear();
        texts.clear();
        auto share = open();
        if (std::string(c.why) != "no answer yet") {
            uploads.at(0).reply(c.uploadOk, c.uploadBody);
            texts.at(0)(c.textsOk, c.textsBody);
        }
        EXPECT_EQ(share->uploadedFile(), "") << c.why;
        // The device keeps its list of shares from round to round, so the check is for one more
        // than before.
        const size_t before = Device::instance().shares().size();
        tapNode(*share->btnCompose());
        ASSERT_EQ(Device::instance().shares().size(), before + 1) << c.why;
        EXPECT_EQ(Device::instance().shares().back().subject, "") << c.why;
        EXPECT_EQ(Device::instance().shares().back().message, "") << c.why;
        share->removeFromParent();
    }
}

TEST_F(ShareTest, RepliesAfterTheScreenIsGoneAreIgnored) {
    // The pointer from open() is a temporary, so after this statement the test holds no reference
    // to the screen, while the stored replies can still be called.
    open()->removeFromParent();
    ASSERT_EQ(uploads.size(), 1u);
    uploads[0].reply(true, "<rsp stat=\"ok\"><file>f</file></rsp>");
    texts[0](true, R"({"email_subject":"s"})");
    // There is no value to compare; the test passes if the late replies do no harm.
    SUCCEED();
}

TEST_F(ShareTest, CloseButtonAndBackKeyReportAndAskToClose) {
    auto share = open();
    tapNode(*share->btnClose());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(tracked.back(), "Share|Close Share||-1");
    tracked.clear();
    // The close handler here only counts and leaves the screen on the stage, so the same screen
    // can be asked to close a second time.
    share->unload();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(tracked.back(), "Share|Close Share||-1");
}

// Three quarters of 720 by 1280 is 540 by 960. That leaves 90 on either side, and 320 / 2.5 = 128
// above, a little higher than the middle, which would be 160.
TEST_F(ShareTest, PreviewTakesThreeQuartersOfTheScreen) {
    auto share = open();
    const Rect p = share->preview()->getBounds(nullptr);
    EXPECT_NEAR(p.width, 540, 1e-6);
    EXPECT_NEAR(p.height, 960, 1e-6);
    EXPECT_NEAR(p.x, 90, 1e-6);
    EXPECT_NEAR(p.y, (1280 - 960) / 2.5, 1e-6);
    // The close button sits on the preview's top right corner.
    const Point c = centre(*share->btnClose());
    EXPECT_NEAR(c.x, p.right(), 3);
    EXPECT_NEAR(c.y, p.y, 3);
    // The strip runs along the bottom, the compose button inside it.
    const Rect strip = share->bg()->getBounds(nullptr);
    EXPECT_NEAR(strip.bottom(), 1280, 1);
    EXPECT_NEAR(strip.width, 720, 1);
    const Rect compose = share->btnCompose()->getBounds(nullptr);
    EXPECT_GT(compose.y, strip.y);
    EXPECT_LT(compose.bottom(), strip.bottom());
}

} // namespace
