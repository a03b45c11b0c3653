// The eyeshadow and foundation textures on the astronaut portrait (needs the landmark model):
// the eyeshadow stays off the eye opening, and the foundation leaves the hair fringe and the
// brows readable, at the highest intensity the slider gives.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/makeup/MakeupRenderer.h"
#include "platform/media/CameraRegistry.h"
#include "tools/tryon/TryOnSession.h"

using namespace veluna;
namespace fs = std::filesystem;

namespace {

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr double HIGHEST_INTENSITY = 1.3;

double luminance(uint32_t c) {
    return 0.299 * (c >> 16 & 0xFF) + 0.587 * (c >> 8 & 0xFF) + 0.114 * (c & 0xFF);
}

int channelDistance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return d;
}

bool inside(const std::vector<Point>& poly, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        if ((poly[i].y > y) != (poly[j].y > y) &&
            x < (poly[j].x - poly[i].x) * (y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    }
    return in;
}

// One tracked portrait with a single makeup area, rendered with and without that layer, on the
// tracker's default landmark model or on `landmarkModel`.
struct Portrait {
    std::unique_ptr<TryOnSession> session;
    std::vector<Point> p;
    BitmapData with, without;
    double s = 1; // screen pixels per face-space unit

    Portrait(const char* device, const char* area, const char* colour,
             const char* landmarkModel = nullptr)
        : with(1, 1, Transparency::Opaque), without(1, 1, Transparency::Opaque) {
        TryOnSession::Options o;
        o.profile = *DeviceProfile::find(device);
        o.source = ASTRONAUT;
        if (landmarkModel) o.landmarkModel = landmarkModel;
        auto created = TryOnSession::create(o);
        if (!created) {
            ADD_FAILURE() << created.error();
            return;
        }
        session = std::move(*created);
        EXPECT_TRUE(session->applyMakeup(area, colour, HIGHEST_INTENSITY));
        session->runFrames(5);
        p = session->model().pts;
        MakeupRenderer* layer = session->driver().photo()->renderer(area);
        if (p.size() != 68 || !layer) {
            ADD_FAILURE() << "no face or no " << area << " layer";
            return;
        }
        with = BitmapData(o.profile.width, o.profile.height, Transparency::Opaque, 0xFF000000);
        without = BitmapData(o.profile.width, o.profile.height, Transparency::Opaque, 0xFF000000);
        session->renderScreen(with);
        layer->visible = false;
        session->renderScreen(without);
        s = double(o.profile.width) / session->cameraHeight();
    }
    bool ready() const { return p.size() == 68 && with.width() > 1; }

    // Screen pixels whose centre lies inside the face-space polygon.
    template <typename Fn> void eachPixelIn(const std::vector<Point>& poly, Fn fn) const {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const Point& q : poly) {
            x0 = std::min(x0, q.x * s), x1 = std::max(x1, q.x * s);
            y0 = std::min(y0, q.y * s), y1 = std::max(y1, q.y * s);
        }
        for (int y = int(y0); y <= int(y1); ++y)
            for (int x = int(x0); x <= int(x1); ++x)
                if (inside(poly, (x + 0.5) / s, (y + 0.5) / s))
                    fn(with.getPixel(x, y), without.getPixel(x, y));
    }

    // The spread of luminance over the polygon, with the layer over the spread without it.
    double contrastKept(const std::vector<Point>& poly) const {
        double n = 0, sw = 0, sww = 0, so = 0, soo = 0;
        eachPixelIn(poly, [&](uint32_t a, uint32_t b) {
            const double la = luminance(a), lb = luminance(b);
            n += 1, sw += la, sww += la * la, so += lb, soo += lb * lb;
        });
        if (n < 2) return 0;
        const double varWith = sww / n - (sw / n) * (sw / n);
        const double varWithout = soo / n - (so / n) * (so / n);
        return varWithout > 0 ? std::sqrt(std::max(0.0, varWith / varWithout)) : 0;
    }
};

Point lerp(const Point& a, const Point& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// The eye opening: outer corner, top, inner corner, bottom, drawn a little inside the lids.
std::vector<Point> eyeOpening(const std::vector<Point>& p, int outer) {
    const Point centre = lerp(p[outer], p[outer + 2], 0.5);
    std::vector<Point> poly;
    for (int i : {outer, outer + 1, outer + 2, outer + 3}) poly.push_back(lerp(centre, p[i], 0.9));
    return poly;
}

const char* const PROFILES[] = {"ipad2", "android-720"};

TEST(TryOnTextures, EyeshadowLeavesTheEyeOpeningClear) {
    ASSERT_TRUE(fs::exists(ASTRONAUT));
    for (const char* device : PROFILES) {
        SCOPED_TRACE(device);
        // The opening as the 68-point predictor outlines it.
        Portrait portrait(device, "eyeshadow", "6A2C8E", "dlib68");
        ASSERT_TRUE(portrait.ready());
        for (int outer : {27, 32}) {
            int total = 0, tinted = 0, worst = 0;
            portrait.eachPixelIn(eyeOpening(portrait.p, outer), [&](uint32_t a, uint32_t b) {
                ++total;
                const int d = channelDistance(a, b);
                worst = std::max(worst, d);
                if (d > 6) ++tinted;
            });
            std::printf("%s eye %d: %d of %d opening pixels tinted (%.1f %%), largest change %d\n",
                        device, outer, tinted, total, 100.0 * tinted / std::max(total, 1), worst);
            ASSERT_GT(total, 20);
            EXPECT_LE(tinted, total / 50) << "eye " << outer;
        }
        // The lid above the eye does carry the shadow.
        const Point lid = lerp(lerp(portrait.p[28], portrait.p[25], 0.5), portrait.p[28], 0.0);
        const uint32_t a = portrait.with.getPixel(int(lid.x * portrait.s), int(lid.y * portrait.s));
        const uint32_t b =
            portrait.without.getPixel(int(lid.x * portrait.s), int(lid.y * portrait.s));
        EXPECT_GT(channelDistance(a, b), 15) << "no shadow on the lid";
    }
    CameraRegistry::instance().clear();
}

TEST(TryOnTextures, FoundationKeepsTheFringeAndTheBrows) {
    ASSERT_TRUE(fs::exists(ASTRONAUT));
    for (const char* device : PROFILES) {
        SCOPED_TRACE(device);
        Portrait portrait(device, "foundation", "C89070");
        ASSERT_TRUE(portrait.ready());
        const std::vector<Point>& p = portrait.p;
        const double eyeDistance = std::hypot(p[33].x - p[28].x, p[33].y - p[28].y);
        const double browTop = (p[16].y + p[17].y + p[22].y + p[23].y) / 4;
        // The fringe of this portrait hangs down to about a quarter of an eye distance above the
        // brows: a band across the forehead from there up, fringe edge and hair.
        const double fringeLow = browTop - 0.2 * eyeDistance;
        const double fringeHigh = browTop - 0.45 * eyeDistance;
        const std::vector<Point> fringe{{p[22].x, fringeHigh},
                                        {p[16].x, fringeHigh},
                                        {p[16].x, fringeLow},
                                        {p[22].x, fringeLow}};
        // Each brow with the skin just above and below it.
        auto browBox = [&](int outerEnd, int innerEnd, int top, int lower) {
            const double margin = 0.08 * eyeDistance;
            const double x0 = std::min(p[outerEnd].x, p[innerEnd].x);
            const double x1 = std::max(p[outerEnd].x, p[innerEnd].x);
            const double y0 = p[top].y - margin, y1 = p[lower].y + margin;
            return std::vector<Point>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        };
        struct Region {
            const char* name;
            std::vector<Point> poly;
        } regions[] = {
            {"fringe", fringe},
            {"left brow", browBox(21, 24, 23, 25)},
            {"right brow", browBox(15, 18, 17, 19)},
        };
        for (const Region& r : regions) {
            const double kept = portrait.contrastKept(r.poly);
            std::printf("%s %s: %.0f %% of the contrast kept\n", device, r.name, 100 * kept);
            EXPECT_GE(kept, 0.6) << r.name;
        }
        // The cheeks still carry the foundation.
        const Point cheek = lerp(p[2], p[39], 0.5);
        const uint32_t a =
            portrait.with.getPixel(int(cheek.x * portrait.s), int(cheek.y * portrait.s));
        const uint32_t b =
            portrait.without.getPixel(int(cheek.x * portrait.s), int(cheek.y * portrait.s));
        EXPECT_GT(channelDistance(a, b), 10) << "no foundation on the cheek";
    }
    CameraRegistry::instance().clear();
}

} // namespace
