// The five accessories worn through the try-on camera layers with the real tracker (needs the
// landmark model): on the astronaut portrait the glasses sit on the eyes, the hat above the brows
// and the earrings at their anchor points beside the face; on a video of the portrait turning
// about the vertical axis the glasses' head-turn frame follows the yaw, and on its still stretch
// the placement holds to well under a pixel.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "app/assets/Earring.h"
#include "app/assets/Glasses.h"
#include "app/assets/Headwear.h"
#include "platform/media/CameraRegistry.h"
#include "support/TempDir.h"
#include "tools/tryon/TryOnSession.h"

using namespace veluna;
namespace fs = std::filesystem;

namespace {

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const char* ALL = "hair,headwear,glasses,neckwear,earring,lipstick,eyeshadow,blush";

std::unique_ptr<TryOnSession> wearingAll(const std::string& source, const char* profile) {
    TryOnSession::Options o;
    o.profile = *DeviceProfile::find(profile);
    o.source = source;
    o.classes = ALL;
    o.wearDeployment = false;
    auto created = TryOnSession::create(o);
    EXPECT_TRUE(created) << created.error();
    if (!created) return nullptr;
    std::unique_ptr<TryOnSession> s = std::move(*created);
    s->applyAccessory("glasses", "art/assets/glasses.svg", 0, 0, 1, 1, 16);
    s->applyAccessory("headwear", "art/assets/hat.svg");
    s->applyAccessory("hair", "art/assets/hair.svg");
    s->applyAccessory("neckwear", "art/assets/necklace.svg");
    s->applyAccessory("earrings", "art/assets/earrings.svg", 0, 0, -1, 1);
    return s;
}

// Runs from the folder above configs/, where the artwork paths are resolved.
struct InProject : ::testing::Test {
    fs::path saved = fs::current_path();
    InProject() { fs::current_path(VELUNA_SOURCE_DIR); }
    ~InProject() override {
        fs::current_path(saved);
        CameraRegistry::instance().clear();
    }
};

using TryOnAccessories = InProject;

TEST_F(TryOnAccessories, SitOnTheAstronaut) {
    ASSERT_TRUE(fs::exists(ASTRONAUT));
    for (const char* profile : {"android-720", "ipad-retina"}) {
        SCOPED_TRACE(profile);
        auto s = wearingAll(ASTRONAUT, profile);
        ASSERT_TRUE(s);
        s->runFrames(12);
        ASSERT_EQ(s->driver().trackerState(), TrackerState::Tracking);
        Photo& photo = *s->driver().photo();
        const Model& m = s->model();
        const std::vector<Point>& p = m.pts;
        for (const char* key : ACCESSORY_KEYS) ASSERT_TRUE(photo.accessory(key)->isLoaded) << key;

        // The glasses' bridge (their origin) on the eye middle.
        auto* glasses = static_cast<Glasses*>(photo.myGlasses());
        EXPECT_NEAR(glasses->x(), m.eyeMiddle.x, 3);
        EXPECT_NEAR(glasses->y(), m.eyeMiddle.y + 4, 3);
        // Their lenses cover both eyes.
        const Rect lenses = glasses->getBounds(&photo);
        EXPECT_LT(lenses.x, p[27].x);
        EXPECT_GT(lenses.x + lenses.width, p[32].x);
        EXPECT_LT(lenses.y, std::min(p[28].y, p[33].y));
        EXPECT_GT(lenses.y + lenses.height, std::max(p[30].y, p[35].y));

        // The hat's lowest ink lies above the brow line.
        const Rect hat = photo.accessory("headwear")->getBounds(&photo);
        const double brows = std::min({p[15].y, p[18].y, p[19].y, p[21].y, p[24].y, p[25].y});
        EXPECT_LT(hat.y + hat.height, brows);
        EXPECT_LT(hat.x, p[0].x);
        EXPECT_GT(hat.x + hat.width, p[14].x);

        // The earring pieces at their anchors, and the jewellery beside the face, between eye
        // and mouth height, where the ear lobes are.
        auto* earrings = static_cast<Earring*>(photo.accessory("earrings"));
        ASSERT_TRUE(earrings->left() && earrings->right());
        const int yaw = m.faceRotation[1];
        const double leftShift = yaw < 0 ? -yaw : (yaw > 3 ? 0.5 * yaw : 0.0);
        const auto [leftLobe, rightLobe] = Earring::lobes(p);
        EXPECT_NEAR(earrings->left()->x(), leftLobe.x + leftShift, 1e-6);
        EXPECT_NEAR(earrings->left()->y(), leftLobe.y, 1e-6);
        EXPECT_NEAR(earrings->right()->y(), rightLobe.y, 1e-6);
        // Where the earrings are drawn: the pixels that change when they are taken off.
        const DeviceProfile prof = *DeviceProfile::find(profile);
        BitmapData with(prof.width, prof.height, Transparency::Opaque, 0xFF000000);
        BitmapData without(prof.width, prof.height, Transparency::Opaque, 0xFF000000);
        s->renderScreen(with);
        earrings->visible = false;
        s->renderScreen(without);
        earrings->visible = true;
        const double scale = double(prof.width) / s->cameraHeight();
        Point sum[2];
        int count[2] = {0, 0};
        for (int y = 0; y < prof.height; ++y)
            for (int x = 0; x < prof.width; ++x)
                if (with.getPixel(x, y) != without.getPixel(x, y)) {
                    const int side = x / scale < m.eyeMiddle.x ? 0 : 1;
                    sum[side] = {sum[side].x + x / scale, sum[side].y + y / scale};
                    ++count[side];
                }
        ASSERT_GT(count[0], 20);
        ASSERT_GT(count[1], 20);
        const Point drawn[2] = {{sum[0].x / count[0], sum[0].y / count[0]},
                                {sum[1].x / count[1], sum[1].y / count[1]}};
        EXPECT_NEAR(drawn[0].x, p[0].x, 25);
        EXPECT_NEAR(drawn[1].x, p[14].x, 25);
        for (const Point& d : drawn) {
            EXPECT_GT(d.y, m.eyeMiddle.y);
            EXPECT_LT(d.y, p[61].y + 30);
        }
        // The necklace hangs below the chin, centred on it within a quarter of the face width.
        const Rect neck = photo.accessory("neckwear")->getBounds(&photo);
        EXPECT_GT(neck.y, p[10].y);
        EXPECT_NEAR(neck.x + neck.width / 2, p[7].x, (p[14].x - p[0].x) / 4);
    }
}

// Earrings worn as the deployment wears them (narrowed by the head turn) hang at the ear lobes,
// outside the jaw line, on every profile: not on the cheeks.
TEST_F(TryOnAccessories, EarringsHangAtTheEarLobes) {
    for (const char* profile : {"android-720", "iphone4", "ipad-retina"}) {
        SCOPED_TRACE(profile);
        TryOnSession::Options o;
        o.profile = *DeviceProfile::find(profile);
        o.source = ASTRONAUT;
        o.classes = "earring";
        o.wearDeployment = false;
        auto created = TryOnSession::create(o);
        ASSERT_TRUE(created) << created.error();
        auto& s = *created;
        s->applyAccessory("earrings", "art/assets/earrings.svg");
        s->runFrames(12);
        const Model& m = s->model();
        const std::vector<Point>& p = m.pts;
        ASSERT_EQ(p.size(), 68u);
        auto* earrings = static_cast<Earring*>(s->driver().photo()->accessory("earrings"));
        ASSERT_TRUE(earrings && earrings->left() && earrings->right());
        const Rect left = earrings->left()->getBounds(s->driver().photo().get());
        const Rect right = earrings->right()->getBounds(s->driver().photo().get());
        ASSERT_GT(left.width, 0);
        ASSERT_GT(right.width, 0);
        // The jewel's middle beside the contour below the cheek, not inside it.
        const double faceWidth = p[14].x - p[0].x;
        EXPECT_LT(left.x + left.width / 2, p[2].x) << "on the left cheek";
        EXPECT_GT(right.x + right.width / 2, p[12].x) << "on the right cheek";
        EXPECT_GT(left.x + left.width / 2, p[2].x - faceWidth * 0.15);
        EXPECT_LT(right.x + right.width / 2, p[12].x + faceWidth * 0.15);
        // The stud at lobe height: between the eyes and the mouth.
        EXPECT_GT(left.y, m.eyeMiddle.y);
        EXPECT_LT(left.y, p[61].y);
    }
}

// The portrait seen while the head turns by `deg` about the vertical axis: the picture is wrapped
// around an upright cylinder through the face's middle (radius `radius` pixels) and the cylinder
// turned, so one half of the face narrows and the other widens as on a turning head.
cv::Mat turned(const cv::Mat& src, double deg, cv::Point2d centre, double radius = 75.0) {
    const double a = deg * CV_PI / 180.0;
    cv::Mat mapX(src.size(), CV_32FC1), mapY(src.size(), CV_32FC1);
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) {
            const double dx = x - centre.x;
            double sx = x;
            if (std::fabs(dx) < radius) {
                const double phi = std::asin(dx / radius) - a;
                sx = std::fabs(phi) < CV_PI / 2 ? centre.x + radius * std::sin(phi) : -1;
            }
            mapX.at<float>(y, x) = float(sx);
            mapY.at<float>(y, x) = float(y);
        }
    cv::Mat out;
    cv::remap(src, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

TEST_F(TryOnAccessories, FollowATurningHeadAndHoldStillOnAStillOne) {
    cv::Mat still = cv::imread(ASTRONAUT);
    ASSERT_FALSE(still.empty());
    // A folder of its own: suites run side by side must not share the video.
    const veluna::test::TempDir dir;
    const fs::path video = dir.file("turning_astronaut.avi");
    const cv::Point2d centre(286, 115); // the face's middle in the portrait
    // 40 still frames, then a sweep to one side and to the other and back.
    std::vector<double> angles(40, 0.0);
    for (int i = 1; i <= 24; ++i) angles.push_back(20.0 * i / 24);
    for (int i = 23; i >= -24; --i) angles.push_back(20.0 * i / 24);
    for (int i = -23; i <= 0; ++i) angles.push_back(20.0 * i / 24);
    {
        cv::VideoWriter w(video.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                          still.size());
        ASSERT_TRUE(w.isOpened());
        for (double a : angles) w.write(turned(still, a, centre));
    }
    auto s = wearingAll(video.string(), "android-720");
    ASSERT_TRUE(s);
    Photo& photo = *s->driver().photo();
    auto* glasses = static_cast<Glasses*>(photo.myGlasses());
    std::vector<Point> eyes, placed;
    std::vector<int> yaws, frames;
    int mismatched = 0;
    s->runFrames(int(angles.size()), [&](int n) {
        if (s->driver().trackerState() != TrackerState::Tracking || !glasses->product()) return;
        const int yaw = s->model().faceRotation[1];
        if (glasses->product()->currentFrame() != std::max(1, Glasses::frameIndex(yaw, 16)))
            ++mismatched;
        if (n > 10 && n <= 40) {
            eyes.push_back(s->model().eyeMiddle);
            placed.push_back({glasses->x(), glasses->y()});
        }
        yaws.push_back(yaw);
        frames.push_back(glasses->product()->currentFrame());
    });
    std::printf("tracked %zu of %zu frames, yaw from %d to %d\n", yaws.size(), angles.size(),
                yaws.empty() ? 0 : *std::min_element(yaws.begin(), yaws.end()),
                yaws.empty() ? 0 : *std::max_element(yaws.begin(), yaws.end()));
    ASSERT_GE(yaws.size(), angles.size() / 2);
    EXPECT_EQ(mismatched, 0);
    // The sweep turns the head far enough both ways that the frames of both sides show.
    const auto [lo, hi] = std::minmax_element(yaws.begin(), yaws.end());
    EXPECT_GE(*hi - *lo, 15);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](int f) { return f >= 2 && f <= 8; }));
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](int f) { return f >= 9; }));

    // On the still stretch the glasses hold their place to well under a pixel, step by step and
    // overall.
    auto spread = [](const std::vector<Point>& pts) {
        double mx = 0, my = 0;
        for (const Point& p : pts) {
            mx += p.x;
            my += p.y;
        }
        mx /= double(pts.size());
        my /= double(pts.size());
        double v = 0;
        for (const Point& p : pts) v += (p.x - mx) * (p.x - mx) + (p.y - my) * (p.y - my);
        return std::sqrt(v / double(pts.size()));
    };
    ASSERT_GE(placed.size(), 20u);
    const double eyeJitter = spread(eyes), glassesJitter = spread(placed);
    RecordProperty("eyeMiddleJitter", std::to_string(eyeJitter));
    RecordProperty("glassesJitter", std::to_string(glassesJitter));
    std::printf("still face: eye middle spread %.3f px, glasses spread %.3f px\n", eyeJitter,
                glassesJitter);
    EXPECT_LT(glassesJitter, 0.5);
    for (size_t i = 1; i < placed.size(); ++i)
        EXPECT_LT(std::hypot(placed[i].x - placed[i - 1].x, placed[i].y - placed[i - 1].y), 0.5);
}

} // namespace
