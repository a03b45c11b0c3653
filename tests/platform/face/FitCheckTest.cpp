#include "platform/face/FitCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/IbugFixture.h"

namespace veluna {
namespace {

constexpr double DEG = std::numbers::pi / 180.0;

ShapePose moved(const ShapePose& p, double dx, double dy, double scale, double turn) {
    return {{p.centre.x + dx, p.centre.y + dy}, p.spread * scale, p.angle + turn};
}

TEST(FitCheck, PoseFollowsASimilarityOfTheShape) {
    const Shape68 face = test::frontalIbugShape();
    const ShapePose p = poseOf(face);
    EXPECT_NEAR(p.angle, 0.0, 5 * DEG); // the fixture is near upright
    const ShapePose to = moved(p, 30, -12, 1.5, 20 * DEG);
    const ShapePose q = poseOf(moveShape(face, p, to));
    EXPECT_NEAR(q.centre.x, to.centre.x, 1e-9);
    EXPECT_NEAR(q.centre.y, to.centre.y, 1e-9);
    EXPECT_NEAR(q.spread, to.spread, 1e-9);
    EXPECT_NEAR(q.angle, to.angle, 1e-9);
}

TEST(FitCheck, PredictionContinuesTheMotionWithinBounds) {
    const ShapePose a{{100, 200}, 40, 0.0};
    const ShapePose b{{112, 195}, 42, 2 * DEG};
    const ShapePose p = predictPose(a, b);
    EXPECT_NEAR(p.centre.x, 124, 1e-9);
    EXPECT_NEAR(p.centre.y, 190, 1e-9);
    EXPECT_NEAR(p.spread, 42 * 42 / 40.0, 1e-9);
    EXPECT_NEAR(p.angle, 4 * DEG, 1e-9);
    // A jump in size or turn is not carried on at full strength.
    const ShapePose jump = predictPose(a, ShapePose{{100, 200}, 80, 40 * DEG});
    EXPECT_LT(jump.spread, 80 * 1.2);
    EXPECT_LT(jump.angle, 40 * DEG + 15 * DEG);
}

TEST(FitCheck, ShapeDistanceIgnoresPoseAndSeesCollapse) {
    const Shape68 face = test::frontalIbugShape();
    const ShapePose p = poseOf(face);
    EXPECT_LT(shapeDistance(moveShape(face, p, moved(p, 40, 10, 0.7, 15 * DEG)), face), 1e-9);

    // Points drawn toward the mouth and chin, as a fit sliding off a fast face leaves them.
    Shape68 collapsed = face;
    const PointF chin = face[8];
    for (auto& q : collapsed) {
        if (q.y < face[33].y) q = {chin.x + 0.3 * (q.x - chin.x), chin.y + 0.3 * (q.y - chin.y)};
    }
    EXPECT_GT(shapeDistance(collapsed, face), 0.2);
    // An opened mouth is still the same face.
    Shape68 open = face;
    for (int i = 56; i <= 59; ++i) open[i].y += 4;
    for (int i = 65; i <= 67; ++i) open[i].y += 4;
    open[7].y += 3, open[8].y += 4, open[9].y += 3;
    EXPECT_LT(shapeDistance(open, face), 0.08);
}

// Judgement of one fit against its prediction: each way a fit goes wrong, and the ways it is fine.
TEST(FitCheck, JudgesFitsAgainstThePrediction) {
    const ShapePose at{{180, 300}, 50, 0.0};
    struct Case {
        const char* what;
        ShapePose fitted;
        double distance;
        double match;
        FitVerdict expected;
    };
    const Case cases[] = {
        {"where predicted", moved(at, 1, -1, 1.02, 1 * DEG), 0.04, 0.9, FitVerdict::Good},
        {"slightly turned and grown", moved(at, 3, 2, 1.1, 6 * DEG), 0.06, 0.8, FitVerdict::Good},
        {"landed off the prediction", moved(at, 25, 0, 1.0, 0), 0.04, 0.9, FitVerdict::Refit},
        {"shrunk to a cluster", moved(at, 0, 20, 0.6, 0), 0.05, 0.9, FitVerdict::Unsure},
        {"blown up", moved(at, 0, 0, 1.45, 0), 0.05, 0.9, FitVerdict::Unsure},
        {"turned over", moved(at, 0, 0, 1.0, 25 * DEG), 0.05, 0.9, FitVerdict::Unsure},
        {"out of a face's proportions", moved(at, 0, 0, 1.0, 0), 0.3, 0.9, FitVerdict::Unsure},
        {"on something that is not the face", moved(at, 0, 0, 1.0, 0), 0.05, 0.1,
         FitVerdict::Unsure},
        {"no spread at all", ShapePose{at.centre, 0.0, 0.0}, 0.05, 0.9, FitVerdict::Unsure},
        {"not a number", moved(at, 0, 0, 1.0, 0), std::nan(""), 0.9, FitVerdict::Unsure},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judgeFit({at, c.fitted, c.distance, c.match}), c.expected) << c.what;
    }
}

// The look of a face sampled in its own frame matches itself after a move, and does not match
// a flat or different picture.
TEST(FitCheck, AppearanceMatchesTheSameFaceOnly) {
    const int w = 200, h = 200;
    std::vector<unsigned char> a(w * h), b(w * h), flat(w * h, 128), other(w * h);
    auto pattern = [](double x, double y) {
        return 128 + 60 * std::sin(x * 0.21) * std::cos(y * 0.13) + 40 * std::sin((x + y) * 0.07);
    };
    // `b` is `a` moved by (17, -9) pixels; `other` a different pattern.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            a[y * w + x] = static_cast<unsigned char>(pattern(x, y));
            b[y * w + x] = static_cast<unsigned char>(pattern(x - 17, y + 9));
            other[y * w + x] = static_cast<unsigned char>(128 + 90 * std::sin(x * 0.5 + y * 0.4));
        }
    }
    const ShapePose p{{90, 100}, 30, 0.0};
    const ShapePose q{{107, 91}, 30, 0.0};
    Appearance la, lb, lf, lo;
    sampleAppearance({a.data(), w, h, w}, p, la);
    sampleAppearance({b.data(), w, h, w}, q, lb);
    sampleAppearance({flat.data(), w, h, w}, p, lf);
    sampleAppearance({other.data(), w, h, w}, p, lo);
    EXPECT_GT(appearanceMatch(la, lb), 0.95);
    EXPECT_EQ(appearanceMatch(la, lf), 0.0);
    EXPECT_LT(appearanceMatch(la, lo), 0.45);
    // A pose reaching past the picture's edge samples the edge instead of reading outside it.
    sampleAppearance({a.data(), w, h, w}, ShapePose{{-50, 260}, 80, 1.0}, lo);
}

// The mouth judged on its own, with the rest of the face as it stands: what a talking or smiling
// face does to it passes, what a cover does (the mouth shrinking or sliding off) does not.
TEST(FitCheck, MouthOutOfProportionWithTheRestOfTheFace) {
    const Shape68 face = test::frontalIbugShape();
    const ShapePose p = poseOf(face);
    const Shape68 moved = moveShape(
        face, p, {{p.centre.x + 40, p.centre.y - 10}, p.spread * 1.3, p.angle + 15 * DEG});
    // The reference is carried onto a moved fit exactly.
    const Shape68 expected = alignOnUpperFace(face, moved);
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        EXPECT_NEAR(expected[i].x, moved[i].x, 1e-9);
        EXPECT_NEAR(expected[i].y, moved[i].y, 1e-9);
    }
    const double eyes = std::hypot(moved[45].x - moved[36].x, moved[45].y - moved[36].y);
    // The mouth scaled about its centre by `width` and moved down by `drop` eye spans.
    auto mouth = [&](double width, double drop) {
        Shape68 s = moved;
        PointF c;
        for (int i = 48; i < LANDMARK_COUNT; ++i) c.x += s[i].x / 20, c.y += s[i].y / 20;
        for (int i = 48; i < LANDMARK_COUNT; ++i) {
            s[i] = {c.x + (s[i].x - c.x) * width, c.y + (s[i].y - c.y) + drop * eyes};
        }
        return s;
    };
    struct Case {
        const char* what;
        double width, drop;
        bool implausible;
    };
    for (const Case& c :
         {Case{"as fitted", 1.0, 0.0, false}, Case{"wide smile", 1.2, 0.0, false},
          Case{"open", 1.0, 0.1, false}, Case{"shrunk", 0.75, 0.0, true},
          Case{"slid to the nose", 1.0, -0.3, true}, Case{"slid to the chin", 1.0, 0.3, true}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mouthImplausible(mouth(c.width, c.drop), expected), c.implausible);
    }
}

} // namespace
} // namespace veluna
