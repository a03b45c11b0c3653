// The try-on camera layers with the real tracker and lipstick on the astronaut portrait (needs the
// landmark model).

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/makeup/MakeupRenderer.h"
#include "platform/media/CameraRegistry.h"
#include "tools/tryon/TryOnSession.h"

using namespace veluna;
namespace fs = std::filesystem;

namespace {

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

double distance(uint32_t a, uint32_t b) {
    double sum = 0;
    for (int shift : {0, 8, 16}) {
        double d = double((a >> shift) & 0xFF) - double((b >> shift) & 0xFF);
        sum += d * d;
    }
    return std::sqrt(sum);
}

Point mid(const Point& a, const Point& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

TEST(TryOnAstronaut, TracksPlacesLandmarksAndColoursOnlyTheLips) {
    ASSERT_TRUE(fs::exists(ASTRONAUT));
    for (const char* name : {"android-720", "ipad2"}) {
        SCOPED_TRACE(name);
        TryOnSession::Options o;
        o.profile = *DeviceProfile::find(name);
        o.source = ASTRONAUT;
        auto created = TryOnSession::create(o);
        ASSERT_TRUE(created) << created.error();
        auto session = std::move(*created);
        ASSERT_TRUE(session->applyMakeup("lipstick", "81202C", 1.0));

        int trackedAt = 0;
        session->runFrames(5, [&](int n) {
            TrackerState st = session->driver().trackerState();
            if (!trackedAt && (st == TrackerState::TrackingStart || st == TrackerState::Tracking))
                trackedAt = n;
        });
        ASSERT_GE(trackedAt, 1);
        EXPECT_LE(trackedAt, 3);
        EXPECT_EQ(session->driver().trackerState(), TrackerState::Tracking);

        const std::vector<Point>& p = session->model().pts;
        ASSERT_EQ(p.size(), 68u);
        // Left is smaller x in face space: contour, eyes and mouth run left to right.
        EXPECT_LT(p[0].x, p[3].x);
        EXPECT_LT(p[11].x, p[14].x);
        EXPECT_LT(p[27].x, p[29].x);
        EXPECT_LT(p[29].x, p[34].x);
        EXPECT_LT(p[34].x, p[32].x);
        EXPECT_LT(p[21].x, p[24].x); // left brow: outer end left of inner end
        EXPECT_GT(p[15].x, p[18].x); // right brow: outer end right of inner end
        EXPECT_LT(p[48].x, p[51].x);
        EXPECT_LT(p[51].x, p[54].x);
        EXPECT_LT(p[39].x, p[43].x);
        // Top to bottom: brows, eyes, nose base, upper lip, mouth opening, lower lip, chin.
        EXPECT_LT(p[19].y, p[28].y);
        EXPECT_LT(p[25].y, p[33].y);
        EXPECT_LT(p[28].y, p[41].y);
        EXPECT_LT(p[41].y, p[51].y);
        EXPECT_LT(p[51].y, p[64].y);
        EXPECT_LT(p[64].y, p[61].y);
        EXPECT_LT(p[61].y, p[57].y);
        EXPECT_LT(p[57].y, p[7].y);
        // A frontal portrait: eye midpoint between the contour ends, scale near 1 at this size.
        const Point& em = session->model().eyeMiddle;
        EXPECT_GT(em.x, p[0].x);
        EXPECT_LT(em.x, p[14].x);
        EXPECT_LT(std::abs(session->model().faceRotation[1]), 25);
        EXPECT_GT(session->model().faceScale, 0.3);
        EXPECT_LT(session->model().faceScale, 2.0);

        // The same frame with and without the lipstick layer.
        MakeupRenderer* lipstick = session->driver().photo()->renderer("lipstick");
        ASSERT_NE(lipstick, nullptr);
        ASSERT_TRUE(lipstick->visible);
        const DeviceProfile& prof = o.profile;
        BitmapData with(prof.width, prof.height, Transparency::Opaque, 0xFF000000);
        BitmapData without(prof.width, prof.height, Transparency::Opaque, 0xFF000000);
        session->renderScreen(with);
        lipstick->visible = false;
        session->renderScreen(without);
        double s = double(prof.width) / session->cameraHeight();
        auto at = [&](const BitmapData& img, Point f) {
            return img.getPixel(int(std::lround(f.x * s)), int(std::lround(f.y * s)));
        };
        const uint32_t shade = 0x81202C;
        Point lowerLip = mid(p[61], p[57]);
        Point opening = mid(p[61], p[64]);
        double lipMove = distance(at(without, lowerLip), at(with, lowerLip));
        EXPECT_LT(distance(at(with, lowerLip), shade), distance(at(without, lowerLip), shade));
        EXPECT_GT(lipMove, 10);
        // The lip colour is blurred over about 8 face-space units, so the opening keeps its colour
        // only where it is wider than that on both sides (the 720 x 1280 face space here; in the
        // 480 x 640 face space the portrait's opening is about 8 units tall).
        if (p[61].y - p[64].y >= 16) {
            EXPECT_LT(distance(at(without, opening), at(with, opening)), lipMove / 3);
        }
        // Skin clear of the lips by more than the blur keeps its colour.
        double gap = std::hypot(p[54].x - p[48].x, p[54].y - p[48].y) * 0.3;
        for (Point skin : {Point{p[57].x, p[57].y + gap}, Point{p[48].x - gap, p[48].y},
                           Point{p[54].x + gap, p[54].y}, Point{p[41].x, p[41].y - gap / 2}})
            EXPECT_LT(distance(at(without, skin), at(with, skin)), 3) << skin.x << "," << skin.y;
    }
    CameraRegistry::instance().clear();
}

} // namespace
