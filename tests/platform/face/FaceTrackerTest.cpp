#include "platform/face/FaceTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <vector>

#include "platform/face/LandmarkRemap.h"
#include "support/TrackerFrames.h"

namespace veluna {
namespace {

constexpr double DEG = std::numbers::pi / 180.0;
constexpr double FRAME_MS = 1000.0 / 30.0;
// Width first, then height, whereas cv::Mat constructors below take rows first: cv::Mat(640, 480)
// is a frame 480 wide.
const std::pair<int, int> SIZES[] = {{480, 640}, {360, 640}};

class FaceTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test body from running, so the bodies may load the
        // portrait and build a tracker without checking for these two files again.
        if (!std::filesystem::exists(FaceModels::DEFAULT_PREDICTOR_PATH) ||
            !std::filesystem::exists(test::ASTRONAUT)) {
            GTEST_SKIP() << "needs libdlib-data and python3-skimage";
        }
    }
};

// Feeds `frame` until the tracker holds a face; returns the number of frames it took (0: never).
int framesToTrack(FaceTracker& t, const cv::Mat& frame, int maxFrames, double& timeMs) {
    // The clock moves on even for the frame that succeeds, so the caller can pass timeMs straight
    // to its next update without repeating a timestamp. A return of 3 means that three frames were
    // fed and the clock is 100 ms later.
    for (int i = 1; i <= maxFrames; ++i) {
        const TrackerState s = t.update(test::imageOf(frame), timeMs);
        timeMs += FRAME_MS;
        if (s == TrackerState::TrackingStart || s == TrackerState::Tracking) return i;
    }
    return 0;
}

TEST_F(FaceTrackerTest, TracksThePortraitWithLandmarksInPlace) {
    // Table points in astronaut picture pixels, found by drawing the fit on the picture.
    struct Expected {
        int index;
        double x, y;
        const char* what;
    };
    const Expected expected[] = {
        {48, 201.0, 139.0, "mouth left corner"},
        {54, 245.6, 140.8, "mouth right corner"},
        {7, 220.7, 178.4, "chin"},
        {27, 195.2, 101.5, "left eye outer corner"},
        {29, 212.7, 104.0, "left eye inner"},
        {32, 255.2, 104.0, "right eye outer corner"},
        {34, 237.6, 105.6, "right eye inner"},
        {15, 264.8, 98.4, "right brow outer end"},
        {18, 236.0, 93.6, "right brow inner end"},
        {21, 186.4, 94.3, "left brow outer end"},
        {24, 216.0, 92.0, "left brow inner end"},
        {39, 210.2, 126.3, "nose left side"},
        {43, 239.7, 127.5, "nose right side"},
    };
    // Scaled by the crop map before use: with 512 picture rows shown on 640 frame rows the scale
    // is 1.25, so 4 picture pixels allow an error of 5 frame pixels and the 88 pixel face becomes
    // 110.
    const double tolerance = 4.0; // picture pixels; the face is 88 pixels wide
    for (auto [w, h] : SIZES) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const cv::Mat frame = test::loadFrame(test::ASTRONAUT, w, h);
        const test::CropMap map = test::cropMap(512, 512, w, h);
        FaceTracker tracker;
        ASSERT_TRUE(tracker.ready()) << tracker.error();
        double t = 0;
        const int took = framesToTrack(tracker, frame, 5, t);
        // Checked before the upper limit because 0 stands for no face at all and would pass a test
        // for at most 3.
        ASSERT_GT(took, 0);
        EXPECT_LE(took, 3);
        // Later frames stay in the tracking state.
        for (int i = 0; i < 10; ++i, t += FRAME_MS) {
            EXPECT_EQ(tracker.update(test::imageOf(frame), t), TrackerState::Tracking);
        }
        const RectF face = tracker.lastDetectedFace();
        // The point (223, 127) is the face centre in portrait pixels; the map takes it to the
        // frame, as it does the landmark table.
        EXPECT_NEAR(face.x + face.width / 2, map.x(223), 8);
        EXPECT_NEAR(face.y + face.height / 2, map.y(127), 8);
        EXPECT_NEAR(face.width, 88 * map.scale, 15);
        for (const auto& e : expected) {
            // landmarks() has its own order, which differs from that of ibugLandmarks(): the chin
            // is 7 here but 8 in the iBUG scheme. Indices can't be carried from one to the other.
            const PointF p = tracker.landmarks()[e.index];
            EXPECT_NEAR(p.x, map.x(e.x), tolerance * map.scale) << e.what;
            EXPECT_NEAR(p.y, map.y(e.y), tolerance * map.scale) << e.what;
        }
        // The portrait reads as a near-frontal face looking slightly down.
        const HeadRotation r = tracker.rotation();
        EXPECT_GT(r.x, 5 * DEG);
        EXPECT_LT(r.x, 25 * DEG);
        EXPECT_LT(std::fabs(r.y), 12 * DEG);
        EXPECT_LT(std::fabs(r.z), 6 * DEG);
    }
}

// The mirrored portrait gives the mirrored landmark table and opposite yaw and roll; a portrait
// turned clockwise adds that turn to the roll.
TEST_F(FaceTrackerTest, MirroredAndTurnedPortraits) {
    const int w = 480, h = 640;
    const cv::Mat frame = test::loadFrame(test::ASTRONAUT, w, h);
    // Results go out through references because ASSERT macros need a function that returns void. A
    // new tracker for every picture keeps the smoothing and position of one from leaking into the
    // next.
    auto track = [](const cv::Mat& f, Shape68& pts, HeadRotation& rot) {
        FaceTracker tracker;
        double t = 0;
        ASSERT_GT(framesToTrack(tracker, f, 3, t), 0);
        pts = tracker.landmarks();
        rot = tracker.rotation();
    };
    Shape68 plain, mirrored, turned;
    HeadRotation rPlain, rMirrored, rTurned;
    track(frame, plain, rPlain);
    cv::Mat flipped;
    cv::flip(frame, flipped, 1);
    track(flipped, mirrored, rMirrored);
    for (int j = 0; j < LANDMARK_COUNT; ++j) {
        // Mirroring swaps left and right features as well as x, so point j is compared with its
        // partner in the plain table. A partner at x = 200 in the 480 wide frame is expected at
        // 280, with y unchanged.
        const PointF p = plain[landmarkMirrorIndex()[j]];
        EXPECT_NEAR(mirrored[j].x, w - p.x, 4.0) << "index " << j;
        EXPECT_NEAR(mirrored[j].y, p.y, 4.0) << "index " << j;
    }
    // A mirror reverses yaw (y) and roll (z) but leaves pitch (x) alone, hence the two negated
    // expectations and the plain one.
    EXPECT_NEAR(rMirrored.y, -rPlain.y, 4 * DEG);
    EXPECT_NEAR(rMirrored.z, -rPlain.z, 2 * DEG);
    EXPECT_NEAR(rMirrored.x, rPlain.x, 4 * DEG);

    // cv::getRotationMatrix2D turns counter-clockwise on screen for positive angles.
    const PointF c = plain[31];
    cv::Mat rotated;
    cv::warpAffine(frame, rotated, cv::getRotationMatrix2D(cv::Point2f(c.x, c.y), -12, 1.0),
                   frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    track(rotated, turned, rTurned);
    EXPECT_NEAR(rTurned.z - rPlain.z, 12 * DEG, 3 * DEG);
    // Points 32 and 27 are the outer eye corners, about 60 portrait pixels or 75 frame pixels
    // apart. A clockwise turn of 12 degrees lowers the right one by about 75 * sin(12°) = 15.6,
    // since y grows downwards; 10 leaves room for error in the fit.
    EXPECT_GT(turned[32].y - turned[27].y, plain[32].y - plain[27].y + 10);
}

TEST_F(FaceTrackerTest, PicturesWithoutAFaceGiveNoFace) {
    cv::Mat noise(640, 480, CV_8UC4);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::Mat flat(640, 480, CV_8UC4, cv::Scalar(0x44, 0x44, 0x44, 255));
    const cv::Mat coffee = test::loadFrame(test::COFFEE, 480, 640);
    FaceTracker tracker;
    const std::initializer_list<const cv::Mat*> pictures{&noise, &flat, &coffee};
    for (const cv::Mat* picture : pictures) {
        // The fixture doesn't check for the coffee picture, so an empty one is passed over instead
        // of failing the test.
        if (picture->empty()) continue;
        double t = 0;
        EXPECT_EQ(framesToTrack(tracker, *picture, 5, t), 0);
        EXPECT_EQ(tracker.state(), TrackerState::FaceDetection);
        // One tracker sees all the pictures, so a zero width here also shows that no earlier
        // picture left a hit behind.
        EXPECT_EQ(tracker.lastDetectedFace().width, 0);
    }
}

// A face that disappears is dropped on the first frame without it, whatever is behind it, the
// last hit stays reported, and the face is found again on the frame it comes back.
TEST_F(FaceTrackerTest, FallsBackToDetectionTheFrameTheFaceLeaves) {
    const cv::Mat face = test::loadFrame(test::ASTRONAUT, 480, 640);
    cv::Mat noise(640, 480, CV_8UC4);
    // Fills all four channels, alpha included, with uniform noise.
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
    // The same picture with the face blurred away: everything around it stays.
    cv::Mat faceless = face.clone();
    const cv::Rect around(130, 90, 140, 160);
    // faceless(around) is a view on the same pixels, so the blur is written into faceless itself;
    // the clone above keeps face intact for the tracking steps. The zero size lets OpenCV derive
    // the kernel from the sigma of 18.
    cv::GaussianBlur(faceless(around), faceless(around), cv::Size(0, 0), 18);
    struct Case {
        const char* what;
        cv::Mat picture;
    };
    const Case cases[] = {
        {"flat wall", cv::Mat(640, 480, CV_8UC4, cv::Scalar(90, 120, 150, 255))},
        {"noise", noise},
        {"coffee", test::loadFrame(test::COFFEE, 480, 640)},
        {"face blurred away", faceless},
    };
    for (const auto& c : cases) {
        if (c.picture.empty()) continue;
        SCOPED_TRACE(c.what);
        FaceTracker tracker;
        double t = 0;
        ASSERT_GT(framesToTrack(tracker, face, 5, t), 0);
        // framesToTrack may return on TrackingStart, so a few more frames bring the tracker to
        // Tracking before the face is taken away.
        for (int i = 0; i < 5; ++i, t += FRAME_MS) tracker.update(test::imageOf(face), t);
        ASSERT_EQ(tracker.state(), TrackerState::Tracking);
        // The first pass checks the drop itself, the next two that the tracker doesn't pick up a
        // face in the replacement picture.
        for (int i = 0; i < 3; ++i, t += FRAME_MS) {
            EXPECT_EQ(tracker.update(test::imageOf(c.picture), t), TrackerState::FaceDetection)
                << "frame " << i;
        }
        EXPECT_GT(tracker.lastDetectedFace().width, 0);
        // A face found again is a new start, so the state is TrackingStart and not Tracking, even
        // though the tracker held this same face before.
        EXPECT_EQ(tracker.update(test::imageOf(face), t), TrackerState::TrackingStart);
    }
}

// A face that jumps, turns or changes size between two frames (faster than any prediction) is
// either followed or dropped, never reported where it no longer is: a fit that collapses or
// stays behind is caught on the frame it happens. Unsmoothed, so the fit itself is measured.
TEST_F(FaceTrackerTest, AFitThatLosesTheFaceIsNotReported) {
    const cv::Mat still = test::loadFrame(test::ASTRONAUT, 480, 640);
    struct Case {
        const char* what;
        double dx, dy, turnDegrees, scale;
    };
    const Case cases[] = {
        {"jump right", 70, 0, 0, 1.0},          {"jump down and left", -50, 45, 0, 1.0},
        {"sudden roll", 0, 0, 25, 1.0},         {"sudden step back", 0, 0, 0, 0.7},
        {"sudden step forward", 0, 0, 0, 1.35}, {"jump and roll", 45, -30, -20, 1.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaceTracker tracker;
        // The first two settings are the smallest and largest face size in pixels, the third is
        // the smoothing strength; 0 turns it off, so a lagging filter can't be mistaken for a bad
        // fit.
        tracker.setTrackingSettings({40, 400, 0.0});
        double t = 0;
        ASSERT_GT(framesToTrack(tracker, still, 5, t), 0);
        for (int i = 0; i < 3; ++i, t += FRAME_MS) tracker.update(test::imageOf(still), t);
        const Shape68 before = tracker.ibugLandmarks();
        // The mean of all points is summed in place, which relies on PointF starting at zero.
        PointF centre;
        for (const auto& p : before)
            centre.x += p.x / LANDMARK_COUNT, centre.y += p.y / LANDMARK_COUNT;
        // OpenCV turns counter-clockwise for positive angles, so the sign is changed to make
        // turnDegrees clockwise. Turning and scaling about the face centre leaves the move to dx
        // and dy alone.
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(centre.x), float(centre.y)),
                                            -c.turnDegrees, c.scale);
        // Added to the translation column, the shift applies after the turn and scale and is in
        // frame pixels, whatever the scale.
        m.at<double>(0, 2) += c.dx;
        m.at<double>(1, 2) += c.dy;
        cv::Mat jumped;
        cv::warpAffine(still, jumped, m, still.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        // Where the points belong now, and how far off is too far: a tenth of the eye distance.
        Shape68 expected;
        for (int k = 0; k < LANDMARK_COUNT; ++k) {
            const PointF p = before[k];
            // warpAffine reads m as the map from source to destination, so the same matrix carries
            // the old landmarks to their true new places. For "jump right" a point at (200, 150)
            // is expected at (270, 150).
            expected[k] = {m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
                           m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y +
                               m.at<double>(1, 2)};
        }
        // In the iBUG order 39 and 42 are the inner eye corners, and twice their gap stands for
        // the eye distance. Unscaled they are about 31 pixels apart, which gives 62 and a limit
        // near 6 pixels. Measured on the expected points, the limit shrinks and grows with the
        // face.
        const double eyes =
            std::hypot(expected[42].x - expected[39].x, expected[42].y - expected[39].y) * 2.0;
        bool heldAtEnd = false;
        for (int i = 0; i < 4; ++i, t += FRAME_MS) {
            const TrackerState s = tracker.update(test::imageOf(jumped), t);
            heldAtEnd = s == TrackerState::Tracking || s == TrackerState::TrackingStart;
            // Dropping the face is allowed on a frame, so only frames that report one are
            // measured. The flag is overwritten each time, and the check after the loop therefore
            // asks that the fourth frame holds the face.
            if (!heldAtEnd) continue;
            double error = 0;
            for (int k = 0; k < LANDMARK_COUNT; ++k) {
                error += std::hypot(tracker.ibugLandmarks()[k].x - expected[k].x,
                                    tracker.ibugLandmarks()[k].y - expected[k].y);
            }
            EXPECT_LT(error / LANDMARK_COUNT, 0.1 * eyes) << "frame " << i;
        }
        EXPECT_TRUE(heldAtEnd);
    }
}

// A face a sixth of the frame wide, too small for the whole scan, is found within five frames.
TEST_F(FaceTrackerTest, FindsASmallFace) {
    const cv::Mat portrait = test::loadFrame(test::ASTRONAUT, 360, 640);
    const test::CropMap map = test::cropMap(512, 512, 360, 640);
    for (auto [x, y] : {std::pair{180.0, 200.0}, std::pair{90.0, 520.0}}) {
        SCOPED_TRACE("face at " + std::to_string(x) + ", " + std::to_string(y));
        // The portrait's face (about 110 pixels at this size) shrunk to about 60 and moved.
        const double k = 0.55;
        // Maps X to k * X + x - k * map.x(223), so the portrait's face centre lands exactly on x,
        // and likewise for y. The size becomes 110 * 0.55, about 60 pixels, a sixth of the 360
        // pixel width.
        const cv::Matx23d m(k, 0, x - k * map.x(223), 0, k, y - k * map.y(127));
        cv::Mat frame(640, 360, CV_8UC4, cv::Scalar(70, 90, 110, 255));
        // BORDER_TRANSPARENT leaves pixels that have no source as they are, so the shrunken
        // portrait lies on the plain background. This needs frame to be allocated beforehand with
        // the same size and type.
        cv::warpAffine(portrait, frame, m, frame.size(), cv::INTER_AREA, cv::BORDER_TRANSPARENT);
        FaceTracker tracker;
        double t = 0;
        const int took = framesToTrack(tracker, frame, 5, t);
        EXPECT_GT(took, 0);
        const RectF face = tracker.lastDetectedFace();
        EXPECT_NEAR(face.x + face.width / 2, x, 15);
        // Lies between the shrunken 60 pixels and the original 110, so a box of the unshrunk size
        // fails.
        EXPECT_LT(face.width, 80);
    }
}

// A large face (a phone held close) with a tenth of its box past the left or right edge of the
// frame, swaying a little: it is found once and held, every periodic check finding it. (Cut to the
// frame, the check's crop of such a face comes out narrower than the detector's window, the check
// misses twice in a row and the face is dropped and found again every 21 frames.)
TEST_F(FaceTrackerTest, HoldsALargeFacePartlyOutOfTheFrame) {
    const cv::Mat portrait = test::loadFrame(test::ASTRONAUT, 360, 640);
    // The portrait's face as the detector boxes it at this size.
    FaceTracker finder;
    double t = 0;
    ASSERT_GT(framesToTrack(finder, portrait, 5, t), 0);
    const RectF box = finder.lastDetectedFace();
    struct Case {
        LandmarkBackend backend;
        double share; // the face's detector box over the frame width
        bool right;   // past the right edge, else the left
    };
    const Case cases[] = {
        {LandmarkBackend::Dlib68, 0.3, false}, {LandmarkBackend::Dlib68, 0.45, false},
        {LandmarkBackend::Dlib68, 0.45, true}, {LandmarkBackend::Dlib68, 0.6, false},
        {LandmarkBackend::Dlib68, 0.6, true},  {LandmarkBackend::Mesh, 0.45, true},
        {LandmarkBackend::Mesh, 0.6, false},   {LandmarkBackend::Mesh, 0.6, true},
    };
    {
        for (const Case& c : cases) {
            const LandmarkBackend backend = c.backend;
            SCOPED_TRACE(std::string(landmarkBackendName(backend)) + " " + std::to_string(c.share) +
                         (c.right ? " right" : " left"));
            const double k = c.share * 360 / box.width;
            const double side = c.share * 360;
            // The box's centre 0.4 of its side inside the edge: a tenth of it outside.
            const double centre = c.right ? 360 - 0.4 * side : 0.4 * side;
            FaceTracker tracker(backend, backend == LandmarkBackend::Mesh
                                             ? std::string()
                                             : FaceModels::DEFAULT_PREDICTOR_PATH);
            ASSERT_EQ(tracker.backend(), backend) << tracker.error();
            // The states frame by frame (FaceDetection 1, TrackingStart 2, Tracking 3).
            std::string states;
            t = 0;
            for (int i = 0; i < 50; ++i, t += FRAME_MS) {
                const double x = centre + 3 * std::sin(i * 0.2);
                const cv::Matx23d m(k, 0, x - k * (box.x + box.width / 2), 0, k,
                                    300 - k * (box.y + box.height / 2));
                cv::Mat frame;
                cv::warpAffine(portrait, frame, m, cv::Size(360, 640), cv::INTER_LINEAR,
                               cv::BORDER_CONSTANT, cv::Scalar(150, 160, 170, 255));
                states += char('0' + int(tracker.update(test::imageOf(frame), t)));
            }
            EXPECT_EQ(states, "2" + std::string(49, '3'));
            EXPECT_GE(tracker.counters().checks, 4);
        }
    }
}

TEST_F(FaceTrackerTest, FollowsAFaceThatMoves) {
    const cv::Mat still = test::loadFrame(test::ASTRONAUT, 480, 640);
    FaceTracker tracker;
    double t = 0;
    ASSERT_GT(framesToTrack(tracker, still, 5, t), 0);
    const PointF start = tracker.landmarks()[48];
    cv::Mat moved;
    for (int i = 1; i <= 40; ++i, t += FRAME_MS) {
        // Every frame is warped from the still picture, not from the previous one, so
        // interpolation blur doesn't build up. After 40 steps the shift is 3 * 40 = 120 to the
        // right and 1.5 * 40 = 60 down.
        const cv::Matx23d shift(1, 0, 3.0 * i, 0, 1, 1.5 * i);
        cv::warpAffine(still, moved, shift, still.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        ASSERT_EQ(tracker.update(test::imageOf(moved), t), TrackerState::Tracking) << i;
    }
    // Ten frames at rest let any smoothing catch up before the end position is compared.
    for (int i = 0; i < 10; ++i, t += FRAME_MS) tracker.update(test::imageOf(moved), t);
    EXPECT_NEAR(tracker.landmarks()[48].x, start.x + 120, 3);
    EXPECT_NEAR(tracker.landmarks()[48].y, start.y + 60, 3);
}

// A face darkened (brightness scaled, as in a dim room) is fitted where the bright one is: the
// 68-point model's fixed thresholds would otherwise swell the fit past the jaw. Both a face found
// in the dark and one followed down a brightness ramp; a brighter face is fitted unchanged.
TEST_F(FaceTrackerTest, ADarkFaceIsFittedWhereTheBrightOneIs) {
    const cv::Mat bright = test::loadFrame(test::ASTRONAUT, 360, 640);
    FaceTracker reference;
    double t = 0;
    ASSERT_GT(framesToTrack(reference, bright, 5, t), 0);
    for (int i = 0; i < 20; ++i, t += FRAME_MS) reference.update(test::imageOf(bright), t);
    const Shape68 truth = reference.ibugLandmarks();
    const double eyes = std::hypot(truth[45].x - truth[36].x, truth[45].y - truth[36].y);
    // Mean distance of the jaw points (0-16) from the bright fit, in % of the eye corners' span.
    auto jawError = [&](const Shape68& s) {
        double sum = 0;
        for (int k = 0; k <= 16; ++k) sum += std::hypot(s[k].x - truth[k].x, s[k].y - truth[k].y);
        return 100.0 * sum / 17 / eyes;
    };
    auto darkened = [&](double brightness) {
        cv::Mat out;
        bright.convertTo(out, -1, brightness);
        out.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
        return out;
    };
    for (const double brightness : {0.3, 0.2, 0.8}) {
        SCOPED_TRACE(brightness);
        const cv::Mat dark = darkened(brightness);
        FaceTracker found;
        double ft = 0;
        ASSERT_GT(framesToTrack(found, dark, 5, ft), 0);
        for (int i = 0; i < 20; ++i, ft += FRAME_MS) found.update(test::imageOf(dark), ft);
        EXPECT_LT(jawError(found.ibugLandmarks()), 2.0);
        FaceTracker ramp;
        double rt = 0;
        ASSERT_GT(framesToTrack(ramp, bright, 5, rt), 0);
        for (int i = 0; i <= 40; ++i, rt += FRAME_MS) {
            const double b = 1.0 - (1.0 - brightness) * std::min(1.0, i / 30.0);
            ASSERT_EQ(ramp.update(test::imageOf(darkened(b)), rt), TrackerState::Tracking) << i;
        }
        EXPECT_LT(jawError(ramp.ibugLandmarks()), 2.0);
    }
}

TEST_F(FaceTrackerTest, GreyFramesAndTheDetectionRegion) {
    const cv::Mat frame = test::loadFrame(test::ASTRONAUT, 480, 640);
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY);
    // Points into grey's own pixels, so grey has to outlive it. The stride is in bytes, which for
    // one channel is at least the width.
    const TrackerImage g{grey.data, grey.cols, grey.rows, int(grey.step),
                         TrackerImage::Format::Grey8};
    FaceTracker outside;
    outside.setDetectionRegion({0, 400, 480, 240}); // below the face
    // The region is x, y, width, height and covers rows 400 to 639. The same grey frame is found
    // at once by the second tracker, so it is the region and not the format that hides the face
    // here.
    EXPECT_EQ(outside.update(g, 0), TrackerState::FaceDetection);
    FaceTracker inside;
    inside.setDetectionRegion({0, 0, 480, 640});
    EXPECT_EQ(inside.update(g, 0), TrackerState::TrackingStart);
}

TEST_F(FaceTrackerTest, TrackingSizeLimitsApply) {
    const cv::Mat frame = test::loadFrame(test::ASTRONAUT, 480, 640);
    FaceTracker tracker;
    tracker.setTrackingSettings({40, 80, 1.0}); // the face is ~110 pixels
    double t = 0;
    EXPECT_EQ(framesToTrack(tracker, frame, 3, t), 0);
    // The same tracker is kept, which shows that new limits take effect on a running tracker: 110
    // pixels is above 80 but within 40 to 400.
    tracker.setTrackingSettings({40, 400, 1.0});
    EXPECT_GT(framesToTrack(tracker, frame, 3, t), 0);
}

TEST(FaceTrackerInput, BadModelsAndFramesAreReportedNotFatal) {
    FaceTracker missing("/nonexistent/predictor.dat");
    EXPECT_FALSE(missing.ready());
    EXPECT_FALSE(missing.error().empty());
    cv::Mat frame(640, 480, CV_8UC4, cv::Scalar::all(128));
    // Without a model even a valid frame gives NotReady, unlike the bad frames at the end, which a
    // ready tracker answers with FaceDetection.
    EXPECT_EQ(missing.update(test::imageOf(frame), 0), TrackerState::NotReady);

    const auto garbage = std::filesystem::temp_directory_path() / "veluna_bad_predictor.dat";
    {
        // The inner scope closes the stream, so all bytes are on disk before the tracker opens the
        // file.
        std::ofstream out(garbage, std::ios::binary);
        for (int i = 0; i < 5000; ++i) out.put(char(i * 37));
    }
    FaceTracker corrupt(garbage.string());
    EXPECT_FALSE(corrupt.ready());
    EXPECT_FALSE(corrupt.error().empty());
    std::filesystem::remove(garbage);

    if (!std::filesystem::exists(FaceModels::DEFAULT_PREDICTOR_PATH)) return;
    FaceTracker tracker;
    // Each case breaks one thing: no pixels, no width, a stride of 100 where 480 pixels of 4 bytes
    // need 1920, and a picture of 8 by 8.
    const TrackerImage cases[] = {
        {nullptr, 480, 640, 480 * 4, TrackerImage::Format::Argb32},
        {frame.data, 0, 640, 0, TrackerImage::Format::Argb32},
        {frame.data, 480, 640, 100, TrackerImage::Format::Argb32}, // stride too small
        {frame.data, 8, 8, 32, TrackerImage::Format::Argb32},      // smaller than a face
    };
    for (const auto& c : cases) EXPECT_EQ(tracker.update(c, 0), TrackerState::FaceDetection);
}

// Jitter of a still face under sensor noise and lag of a face moving at a known speed, with the
// smoothing on and off. Prints the figures.
TEST_F(FaceTrackerTest, SmoothingKeepsAStillFaceStillWithoutLag) {
    const cv::Mat still = test::loadFrame(test::ASTRONAUT, 480, 640);
    auto measure = [&](double smoothing, double& jitter, double& lag) {
        // Jitter: RMS deviation of every point from its mean over 60 noisy frames.
        FaceTracker tracker;
        tracker.setTrackingSettings({40, 400, smoothing});
        // The fixed seed is set anew in each call of measure, so the runs with and without
        // smoothing get the same noise frame by frame and their jitter can be compared.
        std::mt19937 rng(11);
        cv::Mat noisy(still.size(), still.type()), noise(still.size(), CV_16SC4);
        std::vector<Shape68> seen;
        double t = 0;
        for (int i = 0; i < 80; ++i, t += FRAME_MS) {
            cv::theRNG().state = rng();
            cv::randn(noise, cv::Scalar::all(0), cv::Scalar(6, 6, 6, 0));
            cv::Mat sum;
            // The sum is made in signed 16 bits because noise can push a channel below 0 or above
            // 255; the conversion back clamps it, so 250 + 12 becomes 255 and doesn't wrap to 6.
            // Alpha gets no noise.
            still.convertTo(sum, CV_16SC4);
            sum += noise;
            sum.convertTo(noisy, CV_8UC4);
            const TrackerState s = tracker.update(test::imageOf(noisy), t);
            // The first 20 frames are left out while the tracker finds the face and settles. Of
            // the 60 that remain, more than 50 must be tracked for the figure to count.
            if (i >= 20 && s == TrackerState::Tracking) seen.push_back(tracker.landmarks());
        }
        ASSERT_GT(seen.size(), 50u);
        double sq = 0;
        for (int k = 0; k < LANDMARK_COUNT; ++k) {
            double mx = 0, my = 0;
            for (const auto& s : seen) mx += s[k].x, my += s[k].y;
            mx /= seen.size();
            my /= seen.size();
            for (const auto& s : seen) sq += std::pow(s[k].x - mx, 2) + std::pow(s[k].y - my, 2);
        }
        // The root mean square distance of a point from its own mean, x and y together: a steady
        // offset of 0.3 by 0.4 pixels would give 0.5.
        jitter = std::sqrt(sq / (seen.size() * LANDMARK_COUNT));

        // Lag: mean distance between the tracked centroid's travel and the true travel of a
        // picture moving 4 pixels a frame (120 pixels a second), then stopping.
        FaceTracker mover;
        mover.setTrackingSettings({40, 400, smoothing});
        t = 0;
        ASSERT_GT(framesToTrack(mover, still, 5, t), 0);
        for (int i = 0; i < 5; ++i, t += FRAME_MS) mover.update(test::imageOf(still), t);
        auto centroid = [](const Shape68& s) {
            PointF c;
            for (const auto& p : s) c.x += p.x / LANDMARK_COUNT, c.y += p.y / LANDMARK_COUNT;
            return c;
        };
        // Taken at rest, this baseline removes any constant offset of the fit, so only the delay
        // in travel counts as lag.
        const PointF c0 = centroid(mover.landmarks());
        cv::Mat moved;
        double err = 0;
        int n = 0;
        for (int i = 1; i <= 45; ++i, t += FRAME_MS) {
            // Moves 4 pixels a frame up to 120 at i = 30, then stands still for 15 frames, so an
            // overshoot after the stop adds to the error as well as falling behind.
            const double dx = 4.0 * std::min(i, 30);
            cv::warpAffine(still, moved, cv::Matx23d(1, 0, dx, 0, 1, 0), still.size(),
                           cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            ASSERT_NE(mover.update(test::imageOf(moved), t), TrackerState::FaceDetection);
            err += std::fabs(centroid(mover.landmarks()).x - c0.x - dx);
            ++n;
        }
        lag = err / n;
    };
    double jitterOff = 0, lagOff = 0, jitterOn = 0, lagOn = 0;
    measure(0.0, jitterOff, lagOff);
    measure(1.0, jitterOn, lagOn);
    std::printf("still-face jitter (px RMS): smoothing off %.3f, on %.3f\n", jitterOff, jitterOn);
    std::printf("moving-face lag (px, mean |error| at 120 px/s): off %.3f, on %.3f\n", lagOff,
                lagOn);
    // The first limit is relative because the raw jitter depends on the fit; smoothing must at
    // least halve it. The second is absolute: 2 pixels is half a frame of travel at 4 pixels a
    // frame. The lag without smoothing is only printed.
    EXPECT_LT(jitterOn, 0.5 * jitterOff);
    EXPECT_LT(lagOn, 2.0);
}

} // namespace
} // namespace veluna
