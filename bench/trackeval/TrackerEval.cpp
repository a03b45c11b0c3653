// Tracker evaluation on synthetic videos: a still face picture moved along known paths over a
// textured background (side to side at several peak speeds, with roll, with scale, leaving and
// re-entering the frame, small faces), with sensor noise and JPEG coding on every frame. The true
// landmarks of every frame are the detect-every-frame fit of the unmoved picture carried along the
// same path. The tracker and a detect-every-frame loop (the same detector and 68-point model on
// every frame, unsmoothed) run on the same frames, and the tracker with its smoothing off, which
// shows what the smoothing adds.
//
// Reported per video, for both: mean error (mean point distance / inter-ocular distance, %), the
// share of frames worse than 10 %, frames without a face while one is fully in view, jitter on the
// still segments (px RMS), the lag of the point centre behind the true path (frames), frames
// reported as tracking after the face has fully left, frames from full re-entry to an error under
// 10 %, and the CPU time per frame (median and p99, ms; tracker frames split by state), with what
// the tracker did per 100 frames (fits, second fits, fits in a turned crop, detector checks).
//
// --real: the real videos instead (runRealVideos(): as they are, the face scaled to 45-70 % of the
// frame width, darkened to 0.3, frames skipped), where bench/frame/fetch-videos.sh has fetched
// them.
//
// --annotated FILE: still error on annotated faces instead (AnnotatedFaces.h); --fit-mapping fits
// the mesh's mapping to the 68 points on the first file's faces.
//
// Usage: veluna_tracker_eval [--size 360x640|480x640] [--picture PATH]... [--only NAME] [--quick]
//        [--exact-truth] [--real [--frames N]] [--landmark-model mesh|dlib68|both]
//        [--annotated FILE... [--fit-mapping]]
// (--landmark-model both: each video tracked by both backends, a row each, "unsmooth" the mesh's.)
// (--only: the videos whose names start with NAME; --quick: fewer speeds, shorter videos;
// --exact-truth: the truth is the same fit without its rounding to whole pixels, which otherwise
// adds ~0.4 px of error to every sub-pixel point, ~1.5 % on the smallest faces).
// VELUNA_EVAL_TRACE=<video name> prints that video's frames one by one.
// Speeds are in face-space pixels per frame of the device class (360 x 640: 2 face-space pixels a
// tracker pixel; 480 x 640: 1). Run pinned to one core (taskset -c N) for the times.

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <random>
#include <string>
#include <time.h>
#include <vector>

#include "AnnotatedFaces.h"
#include "platform/face/FaceModels.h"
#include "platform/face/FaceTracker.h"
#include "platform/face/FitCheck.h"

namespace {

using namespace veluna;

constexpr double FRAME_MS = 1000.0 / 30.0;
// The tracker's landmark backend (--landmark-model): the one the run is on, of those asked for.
LandmarkBackend backend = LandmarkBackend::Dlib68;
std::vector<LandmarkBackend> backends{LandmarkBackend::Dlib68};
std::string modelPath() {
    return backend == LandmarkBackend::Mesh ? "" : FaceModels::DEFAULT_PREDICTOR_PATH;
}
// The face as the measurements place it: about 75 tracker pixels between the eyes.
constexpr double EYE_DISTANCE = 75.0;
constexpr double BAD_ERROR = 10.0; // %
constexpr double NOISE_SIGMA = 5.0;
constexpr int JPEG_QUALITY = 80;
constexpr int STILL_LEAD = 15; // still frames before a path starts

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
const char* BACKGROUNDS[] = {"/usr/lib/python3/dist-packages/skimage/data/coffee.png",
                             "/usr/lib/python3/dist-packages/skimage/data/rocket.jpg",
                             "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"};

// Where the face is in a frame: moved by (dx, dy) tracker pixels, turned by `roll` degrees
// (clockwise on screen) and scaled by `scale`, all about the face centre of the still frame.
struct Pose {
    double dx = 0, dy = 0, roll = 0, scale = 1;
    double yaw = 0; // degrees: the picture turned about the face's vertical axis (positive: its
                    // left side, at larger x, moves away)
};

// What is done to a frame after the face is placed: a box over the mouth, darkening. `truth` is
// that frame's true points.
struct Alteration {
    bool cover = false;      // a skin-coloured box over the mouth
    double brightness = 1.0; // every channel scaled
};

struct Video {
    std::string name;
    int frames = 0;
    std::function<Pose(double)> path; // frame index (fractional) -> pose
    double faceWidth = 0;             // > 0: the face box as this share of the frame width
    bool still = false;               // the whole video is one still segment
    bool lagged = false;              // report the lag of the point centre
    std::function<Alteration(int)> alter =
        nullptr; // frame index -> what is done to it (none: nothing)
};

struct Annotated {
    cv::Mat card;  // BGRA, the still frame with the face
    Shape68 truth; // iBUG numbering, frame pixels
    PointF centre; // of the truth points
};

// The frame's pose as a plane homography: the face picture, a plane at the depth where its
// 150-pixel face would be seen through a lens of focal length 1.2 frame widths, turned about its
// vertical axis by `yaw`, then rolled, scaled and moved in the frame.
cv::Matx33d poseMatrix(const Pose& p, const PointF& c) {
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(c.x), float(c.y)), -p.roll, p.scale);
    m.at<double>(0, 2) += p.dx;
    m.at<double>(1, 2) += p.dy;
    const cv::Matx33d similarity(m.at<double>(0, 0), m.at<double>(0, 1), m.at<double>(0, 2),
                                 m.at<double>(1, 0), m.at<double>(1, 1), m.at<double>(1, 2), 0, 0,
                                 1);
    if (p.yaw == 0) return similarity;
    const double f = 400.0; // tracker pixels
    const double a = p.yaw * std::numbers::pi / 180.0;
    // Points about the face centre, turned in 3D about the vertical axis and projected back
    // with the face centre fixed.
    const cv::Matx33d toCentre(1, 0, -c.x, 0, 1, -c.y, 0, 0, 1);
    const cv::Matx33d back(1, 0, c.x, 0, 1, c.y, 0, 0, 1);
    const cv::Matx33d turn(f * std::cos(a), 0, 0, 0, f, 0, std::sin(a), 0, f);
    return similarity * back * turn * toCentre;
}

PointF apply(const cv::Matx33d& m, const PointF& p) {
    const double w = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2);
    return {(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)) / w,
            (m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)) / w};
}

// The mean distance of the mouth points (48-67) from the truth, in % of the inter-ocular distance.
double mouthErrorPercent(const Shape68& got, const Shape68& truth);

PointF eyeCentre(const Shape68& s, int first) {
    PointF c;
    for (int i = first; i < first + 6; ++i) c.x += s[i].x / 6, c.y += s[i].y / 6;
    return c;
}

double eyeDistance(const Shape68& s) {
    const PointF a = eyeCentre(s, 36), b = eyeCentre(s, 42);
    return std::hypot(a.x - b.x, a.y - b.y);
}

PointF centreOf(const Shape68& s) {
    PointF c;
    for (const auto& p : s) c.x += p.x / LANDMARK_COUNT, c.y += p.y / LANDMARK_COUNT;
    return c;
}

double mouthErrorPercent(const Shape68& got, const Shape68& truth) {
    double sum = 0;
    for (int i = 48; i < LANDMARK_COUNT; ++i)
        sum += std::hypot(got[i].x - truth[i].x, got[i].y - truth[i].y);
    return 100.0 * sum / (LANDMARK_COUNT - 48) / eyeDistance(truth);
}

double errorPercent(const Shape68& got, const Shape68& truth) {
    double sum = 0;
    for (int i = 0; i < LANDMARK_COUNT; ++i)
        sum += std::hypot(got[i].x - truth[i].x, got[i].y - truth[i].y);
    return 100.0 * sum / LANDMARK_COUNT / eyeDistance(truth);
}

// This thread's CPU time (ms): on a shared machine it leaves out the time other work takes the
// core away, which wall time would count.
double now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// The same detector and model on every frame: the most confident hit, fitted once, unsmoothed.
// The fit is the library's own predictor (whole-pixel points), as it was before the tracker had
// its own evaluation of the model, so that the truth and this baseline stay what they were.
class DetectEveryFrame {
public:
    explicit DetectEveryFrame(std::shared_ptr<const dlib::shape_predictor> predictor)
        : _predictor(std::move(predictor)) {}

    // `upscale` > 1 lets the detector see faces smaller than its 80-pixel window.
    bool run(const cv::Mat& bgra, Shape68& out, double upscale = 1.0) {
        cv::cvtColor(bgra, _grey, cv::COLOR_BGRA2GRAY);
        cv::Mat input = _grey;
        if (upscale != 1.0) {
            cv::resize(_grey, _scaled, cv::Size(), upscale, upscale, cv::INTER_LINEAR);
            input = _scaled;
        }
        dlib::cv_image<unsigned char> img(input);
        _hits.clear();
        _detector(img, _hits, 0.0);
        if (_hits.empty()) return false;
        auto best = std::max_element(_hits.begin(), _hits.end(),
                                     [](auto& a, auto& b) { return a.first < b.first; });
        const dlib::rectangle& r = best->second;
        lastBoxWidth = (r.width()) / upscale;
        const dlib::rectangle box(std::lround(r.left() / upscale), std::lround(r.top() / upscale),
                                  std::lround((r.right() + 1) / upscale) - 1,
                                  std::lround((r.bottom() + 1) / upscale) - 1);
        if (exact) {
            exact->fit(
                {_grey.data, _grey.cols, _grey.rows, int(_grey.step)},
                {double(box.left()), double(box.top()), double(box.width()), double(box.height())},
                out, LandmarkModel::Sampling::Nearest);
            return true;
        }
        dlib::cv_image<unsigned char> frame(_grey);
        const auto d = (*_predictor)(frame, box);
        for (int i = 0; i < LANDMARK_COUNT; ++i)
            out[i] = {double(d.part(i).x()), double(d.part(i).y())};
        return true;
    }

    double lastBoxWidth = 0;
    // When set, the fit is the same model's without rounding (for the truth, --exact-truth).
    const LandmarkModel* exact = nullptr;

private:
    std::shared_ptr<const dlib::shape_predictor> _predictor;
    dlib::frontal_face_detector _detector = dlib::get_frontal_face_detector();
    cv::Mat _grey, _scaled;
    std::vector<std::pair<double, dlib::rectangle>> _hits;
};

cv::Mat background(int w, int h) {
    // Three pictures without faces side by side, cropped to the frame: texture and edges where the
    // face leaves, as a room behind a user would have.
    cv::Mat out(h, w, CV_8UC4, cv::Scalar(90, 110, 130, 255));
    const int n = int(std::size(BACKGROUNDS));
    for (int i = 0; i < n; ++i) {
        const cv::Mat bgr = cv::imread(BACKGROUNDS[i], cv::IMREAD_COLOR);
        if (bgr.empty()) continue;
        const cv::Rect part(0, i * h / n, w, (i + 1) * h / n - i * h / n);
        cv::Mat scaled, bgra;
        const double k = std::max(double(part.width) / bgr.cols, double(part.height) / bgr.rows);
        cv::resize(bgr, scaled, cv::Size(), k, k, cv::INTER_AREA);
        cv::cvtColor(scaled(cv::Rect(0, 0, part.width, part.height)), bgra, cv::COLOR_BGR2BGRA);
        bgra.copyTo(out(part));
    }
    return out;
}

// The picture scaled and placed so that its face (found by the baseline on the picture itself)
// has `eyes` pixels between the eye centres and sits at (w/2, 0.42 h); the truth is the baseline's
// fit on that frame.
std::optional<Annotated> annotate(const cv::Mat& bgr, int w, int h, double eyes,
                                  DetectEveryFrame& baseline) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    Shape68 s;
    if (!baseline.run(bgra, s, 2.0)) return std::nullopt;
    const double k = eyes / eyeDistance(s);
    const PointF c = centreOf(s);
    const cv::Matx23d m(k, 0, w / 2.0 - k * c.x, 0, k, 0.42 * h - k * c.y);
    Annotated a;
    cv::warpAffine(bgra, a.card, m, cv::Size(w, h), cv::INTER_AREA, cv::BORDER_REPLICATE);
    const double up = eyes < 60 ? 2.0 : 1.0;
    if (!baseline.run(a.card, a.truth, up)) return std::nullopt;
    a.centre = centreOf(a.truth);
    return a;
}

struct Stats {
    std::vector<double> errors;   // frames with the face fully in view and reported
    int inView = 0;               // frames with the face fully in view
    int missed = 0;               // of those, reported without a face
    int ghost = 0;                // reported as tracking with the face fully out of view
    int recovery = -1;            // frames from full re-entry to an error under BAD_ERROR
    int firstFound = -1;          // first frame reported with a face
    int starts = 0;               // frames reported as a new detection (tracker only)
    double jitter = -1;           // px RMS on still segments
    double lag = NAN;             // frames
    std::vector<double> ms;       // every frame
    std::vector<double> trackMs;  // frames in the Tracking state (tracker only)
    std::vector<double> detectMs; // frames in the detection states (tracker only)
    TrackerCounters counters;     // what the tracker did (tracker only)
    int covered = 0;              // frames with the mouth covered
    int drawnWrong = 0;           // of those, reported with the mouth points off by BAD_ERROR
    int turned = 0;               // frames turned 30-45 degrees
    int turnedTracked = 0;        // of those, reported with an error under BAD_ERROR
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

double mean(const std::vector<double>& v) {
    if (v.empty()) return NAN;
    double s = 0;
    for (double x : v) s += x;
    return s / double(v.size());
}

bool fullyInView(const Shape68& s, int w, int h) {
    for (const auto& p : s)
        if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) return false;
    return true;
}

bool fullyOutOfView(const Shape68& s, int w, int h) {
    for (const auto& p : s)
        if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) return false;
    return true;
}

// RMS deviation of every point from its mean over its still segment, pooled over the segments.
void jitterOf(const std::vector<std::vector<Shape68>>& segments, double& out) {
    double sq = 0;
    size_t n = 0;
    for (const auto& seen : segments) {
        if (seen.size() < 5) continue;
        for (int k = 0; k < LANDMARK_COUNT; ++k) {
            double mx = 0, my = 0;
            for (const auto& s : seen) mx += s[k].x, my += s[k].y;
            mx /= double(seen.size());
            my /= double(seen.size());
            for (const auto& s : seen) sq += std::pow(s[k].x - mx, 2) + std::pow(s[k].y - my, 2);
        }
        n += seen.size() * LANDMARK_COUNT;
    }
    if (n > 0) out = std::sqrt(sq / double(n));
}

// The shift (frames) that best lines the tracked centre's x up with the true path's x.
double lagOf(const std::vector<std::pair<int, double>>& xs,
             const std::function<double(double)>& truth) {
    if (xs.size() < 20) return NAN;
    double best = 0, bestCost = INFINITY;
    for (double tau = -3.0; tau <= 3.0001; tau += 0.02) {
        double cost = 0;
        for (auto [i, x] : xs) cost += std::pow(x - truth(i - tau), 2);
        if (cost < bestCost) bestCost = cost, best = tau;
    }
    return best;
}

struct Runner {
    int w, h;
    cv::Mat back;
    std::shared_ptr<const dlib::shape_predictor> models;

    void degrade(cv::Mat& frame, std::mt19937& rng, std::vector<uchar>& buf) {
        cv::Mat noise(frame.size(), CV_16SC4), sum;
        cv::theRNG().state = rng();
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar(NOISE_SIGMA, NOISE_SIGMA, NOISE_SIGMA, 0));
        frame.convertTo(sum, CV_16SC4);
        sum += noise;
        sum.convertTo(frame, CV_8UC4);
        cv::Mat bgr;
        cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
        cv::imencode(".jpg", bgr, buf, {cv::IMWRITE_JPEG_QUALITY, JPEG_QUALITY});
        bgr = cv::imdecode(buf, cv::IMREAD_COLOR);
        cv::cvtColor(bgr, frame, cv::COLOR_BGR2BGRA);
    }

    void run(const Annotated& a, const Video& v, Stats& trk, Stats& ref, Stats& raw) {
        FaceTracker tracker(backend, modelPath());
        FaceTracker unsmoothed(backend, modelPath());
        unsmoothed.setTrackingSettings({40, 400, 0.0});
        std::vector<std::vector<Shape68>> stillRaw;
        std::vector<std::pair<int, double>> xsRaw;
        DetectEveryFrame baseline(models);
        std::mt19937 rng(7);
        std::vector<uchar> buf;
        cv::Mat frame;
        std::vector<std::vector<Shape68>> stillTrk, stillRef;
        std::vector<std::pair<int, double>> xsTrk, xsRef;
        bool wasOut = false;
        int reentry = -1;
        const char* traced = std::getenv("VELUNA_EVAL_TRACE");
        const bool trace = traced && v.name == traced;
        const double upscale = v.faceWidth > 0 && v.faceWidth < 0.3 ? 2.0 : 1.0;
        for (int i = 0; i < v.frames; ++i) {
            const Pose pose = v.path(i);
            const Pose prev = i > 0 ? v.path(i - 1) : pose;
            const cv::Matx33d m = poseMatrix(pose, a.centre);
            back.copyTo(frame);
            cv::warpPerspective(a.card, frame, m, frame.size(), cv::INTER_LINEAR,
                                cv::BORDER_TRANSPARENT);
            Shape68 truth;
            for (int k = 0; k < LANDMARK_COUNT; ++k) truth[k] = apply(m, a.truth[k]);
            const Alteration change = v.alter ? v.alter(i) : Alteration{};
            if (change.cover) {
                // A hand over the mouth: the mouth's box grown by a third of the eye distance.
                double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
                for (int k = 48; k < LANDMARK_COUNT; ++k) {
                    x0 = std::min(x0, truth[k].x), y0 = std::min(y0, truth[k].y);
                    x1 = std::max(x1, truth[k].x), y1 = std::max(y1, truth[k].y);
                }
                const double g = eyeDistance(truth) / 3;
                cv::rectangle(frame, cv::Point(int(x0 - g), int(y0 - g)),
                              cv::Point(int(x1 + g), int(y1 + g)), cv::Scalar(120, 150, 200, 255),
                              cv::FILLED);
            }
            if (change.brightness != 1.0) {
                frame.convertTo(frame, -1, change.brightness);
                frame.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
            }
            degrade(frame, rng, buf);
            const bool inView = fullyInView(truth, w, h);
            const bool outOfView = fullyOutOfView(truth, w, h);
            if (outOfView) wasOut = true;
            if (inView && wasOut && reentry < 0) reentry = i;
            const bool still =
                v.still || (i >= 3 && i < STILL_LEAD) ||
                (pose.dx == prev.dx && pose.dy == prev.dy && pose.roll == prev.roll &&
                 pose.scale == prev.scale && i > STILL_LEAD);

            const TrackerImage img{frame.data, frame.cols, frame.rows, int(frame.step),
                                   TrackerImage::Format::Argb32};
            double t0 = now();
            const TrackerState s = tracker.update(img, i * FRAME_MS);
            const double tMs = now() - t0;
            Shape68 refPts;
            t0 = now();
            const bool refFound = baseline.run(frame, refPts, upscale);
            const double rMs = now() - t0;
            const TrackerState sRaw = unsmoothed.update(img, i * FRAME_MS);
            const bool rawFound =
                sRaw == TrackerState::Tracking || sRaw == TrackerState::TrackingStart;

            const bool trkFound = s == TrackerState::Tracking || s == TrackerState::TrackingStart;
            trk.starts += s == TrackerState::TrackingStart;
            raw.starts += sRaw == TrackerState::TrackingStart;
            trk.ms.push_back(tMs);
            (s == TrackerState::Tracking ? trk.trackMs : trk.detectMs).push_back(tMs);
            ref.ms.push_back(rMs);
            auto score = [&](Stats& st, bool found, const Shape68& pts,
                             std::vector<std::vector<Shape68>>& stills,
                             std::vector<std::pair<int, double>>& xs) {
                if (found && st.firstFound < 0) st.firstFound = i;
                if (!still || !found || !inView || stills.empty()) stills.emplace_back();
                if (found && outOfView) ++st.ghost;
                if (!inView) return;
                ++st.inView;
                if (!found) {
                    ++st.missed;
                    st.covered += change.cover;
                    st.turned += std::fabs(pose.yaw) >= 30 && std::fabs(pose.yaw) <= 45;
                    return;
                }
                const double e = errorPercent(pts, truth);
                st.errors.push_back(e);
                if (change.cover) {
                    ++st.covered;
                    st.drawnWrong += mouthErrorPercent(pts, truth) > BAD_ERROR;
                }
                if (std::fabs(pose.yaw) >= 30 && std::fabs(pose.yaw) <= 45) {
                    ++st.turned;
                    st.turnedTracked += e < BAD_ERROR;
                }
                if (reentry >= 0 && st.recovery < 0 && e < BAD_ERROR) st.recovery = i - reentry;
                if (still && i >= 3) stills.back().push_back(pts);
                if (v.lagged && i >= STILL_LEAD) xs.emplace_back(i, centreOf(pts).x);
            };
            score(trk, trkFound, tracker.ibugLandmarks(), stillTrk, xsTrk);
            score(ref, refFound, refPts, stillRef, xsRef);
            score(raw, rawFound, unsmoothed.ibugLandmarks(), stillRaw, xsRaw);
            if (trace) {
                std::printf("    %3d state %d err %6.2f unsmoothed %d err %6.2f every %6.2f\n", i,
                            int(s), trkFound ? errorPercent(tracker.ibugLandmarks(), truth) : -1.0,
                            int(sRaw),
                            rawFound ? errorPercent(unsmoothed.ibugLandmarks(), truth) : -1.0,
                            refFound ? errorPercent(refPts, truth) : -1.0);
            }
        }
        trk.counters = tracker.counters();
        jitterOf(stillRaw, raw.jitter);
        jitterOf(stillTrk, trk.jitter);
        jitterOf(stillRef, ref.jitter);
        if (v.lagged) {
            auto truthX = [&](double t) {
                return apply(poseMatrix(v.path(t), a.centre), a.centre).x;
            };
            trk.lag = lagOf(xsTrk, truthX);
            ref.lag = lagOf(xsRef, truthX);
            raw.lag = lagOf(xsRaw, truthX);
        }
    }
};

std::vector<Video> videos(int w, double facePx, bool quick) {
    std::vector<Video> out;
    const double amplitude = std::min(100.0, (w - 1.1 * 2 * EYE_DISTANCE) / 2);
    auto sway = [=](double speed, double t) {
        // x = A sin(w t) after the still lead, peak speed A w = speed (tracker px per frame).
        if (t < STILL_LEAD) return 0.0;
        return amplitude * std::sin((t - STILL_LEAD) * speed / amplitude);
    };
    const int length = quick ? 90 : 150;
    out.push_back({"still", quick ? 60 : 90, [](double) { return Pose{}; }, 0, true, false});
    const std::vector<double> speeds =
        quick ? std::vector<double>{8, 32} : std::vector<double>{4, 8, 16, 24, 32};
    for (double s : speeds) {
        const double v = s / facePx;
        out.push_back({"sway " + std::to_string(int(s)), length,
                       [=](double t) {
                           return Pose{sway(v, t), 0, 0, 1};
                       },
                       0, false, true});
    }
    for (double s : speeds) {
        if (s < 8) continue;
        const double v = s / facePx;
        out.push_back({"sway+roll " + std::to_string(int(s)), length,
                       [=](double t) {
                           const double x = sway(v, t);
                           return Pose{x, 0, 15.0 * x / amplitude, 1};
                       },
                       0, false, true});
        out.push_back({"sway+scale " + std::to_string(int(s)), length,
                       [=](double t) {
                           const double x = sway(v, t);
                           return Pose{x, 0, 0, 1.0 + 0.2 * x / amplitude};
                       },
                       0, false, true});
    }
    // Out to the left and back, then out to the right and back, at 16 and 32 face px a frame.
    for (double s : {16.0, 32.0}) {
        const double v = s / facePx;
        const double far = w / 2.0 + 1.5 * EYE_DISTANCE + 10;
        const double travel = far / v;
        const int stay = 20;
        out.push_back({"leave " + std::to_string(int(s)), int(STILL_LEAD + 2 * travel + stay + 30),
                       [=](double t) {
                           const double u = t - STILL_LEAD;
                           double x = 0;
                           if (u <= 0) x = 0;
                           else if (u < travel) x = -v * u;
                           else if (u < travel + stay) x = -far;
                           else if (u < 2 * travel + stay) x = -far + v * (u - travel - stay);
                           return Pose{x, 0, 0, 1};
                       },
                       0, false, false});
    }
    // The face vanishes (a cut to the background), then appears elsewhere, moving.
    {
        const double v = 16 / facePx;
        out.push_back({"cut", STILL_LEAD + 10 + 40,
                       [=](double t) {
                           if (t < STILL_LEAD) return Pose{};
                           if (t < STILL_LEAD + 10) return Pose{10000, 0, 0, 1};
                           return Pose{-60 + v * std::min(t - STILL_LEAD - 10, 12.0), 0, 0, 1};
                       },
                       0, false, false});
    }
    for (double share : {0.15, 0.2, 0.25}) {
        out.push_back({"small " + std::to_string(int(share * 100)) + "%", 30,
                       [](double) { return Pose{}; }, share, true, false});
    }
    // A hand over the mouth for 20 frames, on a face swaying slowly.
    {
        const double v = 4 / facePx;
        Video cover{"cover", 90,    [=](double t) { return Pose{sway(v, t), 0, 0, 1}; },
                    0,       false, false};
        cover.alter = [](int i) {
            Alteration a;
            a.cover = i >= 30 && i < 50;
            return a;
        };
        out.push_back(cover);
    }
    // The light going down to 0.3 of its brightness over 60 frames, and staying there.
    {
        Video dark{"dark", 100, [](double) { return Pose{}; }, 0, true, false};
        dark.alter = [](int i) {
            Alteration a;
            a.brightness = 1.0 - 0.7 * std::clamp((i - STILL_LEAD) / 60.0, 0.0, 1.0);
            return a;
        };
        out.push_back(dark);
    }
    // The face turned to 45 degrees one way, back, to 45 degrees the other way and back, a degree a
    // frame (a turned picture: what a turning head shows of its front).
    out.push_back({"turn 45", STILL_LEAD + 180,
                   [](double t) {
                       const double u = std::max(t - STILL_LEAD, 0.0);
                       double yaw = 0;
                       if (u < 45) yaw = u;
                       else if (u < 135) yaw = 90 - u;
                       else yaw = u - 180;
                       return Pose{0, 0, 0, 1, yaw};
                   },
                   0, false, false});
    // A large face (half the frame width and more) swaying slowly.
    for (const double share : {0.5, 0.65, 0.8}) {
        const double v = 4 / facePx;
        out.push_back({"large " + std::to_string(int(std::lround(100 * share))) + "%",
                       quick ? 90 : 150,
                       [=](double t) {
                           return Pose{0.3 * sway(v, t), 0, 0, 1};
                       },
                       share, false, false});
    }
    return out;
}

// The real videos (bench/frame/fetch-videos.sh): each frame scaled to cover the tracker frame
// around the face of its first detection, and altered as a case asks: the face scaled up to a
// share of the frame width, the brightness scaled, frames skipped. The truth of a frame is the
// detect-every-frame fit of the same frame unaltered in brightness (frames without one are not
// scored). Reported per case and backend: mean error, the jaw's (points 0-16) mean error, the
// share of scored frames worse than 10 %, scored frames without a face, new detections after the
// first (a face dropped and found again) and the mean jump of the points on those frames, and
// the tracked frame's CPU time.
struct RealCase {
    const char* name;
    double faceWidth = 0;    // > 0: the detector box scaled to this share of the frame width
    double brightness = 1.0; // every channel scaled
    int step = 1;            // every step-th frame of the video
};

std::string videoFolder() {
    const char* dir = std::getenv("VELUNA_BENCH_VIDEOS");
    return dir ? dir : VELUNA_SOURCE_DIR "/build/bench-data/clmtrackr";
}

void runRealVideos(int w, int h, const std::shared_ptr<const dlib::shape_predictor>& models,
                   const std::string& only, int maxFrames) {
    const RealCase cases[] = {
        {"plain"},
        {"large45", 0.45},
        {"large55", 0.55},
        {"large70", 0.7},
        {"dark", 0, 0.3},
        {"fast", 0, 1.0, 3},
        {"large-dark-fast", 0.55, 0.3, 2},
        {"large-fast", 0.55, 1.0, 2},
    };
    for (const char* file : {"franck", "cap12_edit", "cap13_edit2"}) {
        cv::VideoCapture cap(videoFolder() + "/" + file + ".mp4");
        if (!cap.isOpened()) {
            std::printf("real-%s: not fetched (bench/frame/fetch-videos.sh)\n", file);
            continue;
        }
        std::vector<cv::Mat> source;
        cv::Mat f;
        while (int(source.size()) < maxFrames * 3 && cap.read(f)) source.push_back(f.clone());
        if (source.empty()) continue;
        // The face of the first frame with one, in the video's own pixels.
        DetectEveryFrame finder(models);
        Shape68 first;
        bool any = false;
        for (size_t i = 0; i < source.size() && !any; i += 5) {
            cv::Mat bgra;
            cv::cvtColor(source[i], bgra, cv::COLOR_BGR2BGRA);
            any = finder.run(bgra, first, 2.0);
        }
        if (!any) continue;
        const PointF c = centreOf(first);
        const double box = finder.lastBoxWidth;
        for (const RealCase& rc : cases) {
            const std::string name = std::string("real-") + file + "-" + rc.name;
            if (!only.empty() && name.rfind(only, 0) != 0) continue;
            // As is: the video's width across the frame's.
            const double fit = double(w) / source[0].cols;
            const double scale = rc.faceWidth > 0 ? rc.faceWidth * w / box : fit;
            cv::Matx23d m(scale, 0, w / 2.0 - scale * c.x, 0, scale, h / 2.0 - scale * c.y);
            std::vector<cv::Mat> frames, truthFrames;
            for (size_t i = 0; i < source.size() && int(frames.size()) < maxFrames; i += rc.step) {
                cv::Mat bgr, bgra;
                cv::warpAffine(source[i], bgr, m, cv::Size(w, h), cv::INTER_LINEAR,
                               cv::BORDER_REPLICATE);
                cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
                truthFrames.push_back(bgra.clone());
                if (rc.brightness != 1.0) {
                    bgr.convertTo(bgr, -1, rc.brightness);
                    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
                }
                frames.push_back(bgra);
            }
            DetectEveryFrame annotator(models);
            std::vector<std::optional<Shape68>> truths;
            double boxes = 0;
            int boxCount = 0;
            for (const cv::Mat& t : truthFrames) {
                Shape68 s;
                const bool found = annotator.run(t, s, 1.0);
                truths.push_back(found ? std::optional<Shape68>(s) : std::nullopt);
                if (found) boxes += annotator.lastBoxWidth, ++boxCount;
            }
            std::printf("%s (%zu frames, detector box %.0f %% of the width)\n", name.c_str(),
                        frames.size(), boxCount ? 100.0 * boxes / boxCount / w : 0.0);
            const char* traced = std::getenv("VELUNA_EVAL_TRACE");
            const bool trace = traced && name == traced;
            if (rc.brightness != 1.0) {
                // A fresh detection on every altered frame, for comparison.
                std::vector<double> errors, jaw;
                int missed = 0;
                for (size_t i = 0; i < frames.size(); ++i) {
                    if (!truths[i]) continue;
                    Shape68 pts;
                    if (!annotator.run(frames[i], pts, 1.0)) {
                        ++missed;
                        continue;
                    }
                    const Shape68& t = *truths[i];
                    errors.push_back(errorPercent(pts, t));
                    double sum = 0;
                    for (int k = 0; k <= 16; ++k)
                        sum += std::hypot(pts[k].x - t[k].x, pts[k].y - t[k].y);
                    jaw.push_back(100.0 * sum / 17 / eyeDistance(t));
                }
                std::printf("  %-9s err %6.2f %%  jaw %6.2f %%  missed %3d\n", "every",
                            mean(errors), mean(jaw), missed);
            }
            for (const LandmarkBackend b : backends) {
                backend = b;
                FaceTracker tracker(backend, modelPath());
                std::vector<double> errors, jaw, trackMs;
                int scored = 0, missed = 0, bad = 0, starts = -1;
                double jumps = 0;
                int jumpCount = 0;
                Shape68 last{};
                bool hadLast = false;
                for (size_t i = 0; i < frames.size(); ++i) {
                    const cv::Mat& fr = frames[i];
                    const TrackerImage img{fr.data, fr.cols, fr.rows, int(fr.step),
                                           TrackerImage::Format::Argb32};
                    const double t0 = now();
                    const TrackerState s = tracker.update(img, double(i) * FRAME_MS);
                    const double ms = now() - t0;
                    const bool found =
                        s == TrackerState::Tracking || s == TrackerState::TrackingStart;
                    if (s == TrackerState::Tracking) trackMs.push_back(ms);
                    if (s == TrackerState::TrackingStart) {
                        ++starts;
                        if (hadLast && starts > 0) {
                            double sum = 0;
                            for (int k = 0; k < LANDMARK_COUNT; ++k) {
                                sum += std::hypot(tracker.ibugLandmarks()[k].x - last[k].x,
                                                  tracker.ibugLandmarks()[k].y - last[k].y);
                            }
                            jumps += sum / LANDMARK_COUNT;
                            ++jumpCount;
                        }
                    }
                    hadLast = found;
                    if (found) last = tracker.ibugLandmarks();
                    if (!truths[i]) continue;
                    ++scored;
                    if (!found) {
                        ++missed;
                        continue;
                    }
                    const Shape68& t = *truths[i];
                    const double e = errorPercent(tracker.ibugLandmarks(), t);
                    errors.push_back(e);
                    bad += e > BAD_ERROR;
                    double sum = 0;
                    for (int k = 0; k <= 16; ++k) {
                        sum += std::hypot(tracker.ibugLandmarks()[k].x - t[k].x,
                                          tracker.ibugLandmarks()[k].y - t[k].y);
                    }
                    jaw.push_back(100.0 * sum / 17 / eyeDistance(t));
                    if (trace) {
                        std::printf("    %3zu state %d err %6.2f jaw %6.2f size %.3f\n", i, int(s),
                                    e, jaw.back(),
                                    poseOf(tracker.ibugLandmarks()).spread / poseOf(t).spread);
                    }
                }
                std::printf("  %-9s err %6.2f %%  jaw %6.2f %%  bad %5.1f %%  missed %3d/%-3d  "
                            "re-detections %3d (jump %.1f px)  track med %5.2f ms\n",
                            backends.size() > 1 ? landmarkBackendName(b) : "tracker", mean(errors),
                            mean(jaw), scored ? 100.0 * bad / scored : 0.0, missed, scored,
                            std::max(starts, 0), jumpCount ? jumps / jumpCount : 0.0,
                            percentile(trackMs, 0.5));
            }
            std::fflush(stdout);
        }
    }
}

void printRow(const char* who, const Stats& s) {
    int bad = 0;
    for (double e : s.errors) bad += e > BAD_ERROR;
    std::printf("  %-9s err %6.2f %%  bad %5.1f %%  missed %3d/%-3d  jitter %6s  lag %6s  "
                "ghost %2d  recover %3s  found@%3d  ms med %6.2f p99 %6.2f",
                who, mean(s.errors), s.inView ? 100.0 * bad / s.inView : 0.0, s.missed, s.inView,
                s.jitter >= 0 ? (std::to_string(s.jitter).substr(0, 5)).c_str() : "-",
                std::isnan(s.lag) ? "-" : std::to_string(s.lag).substr(0, 5).c_str(), s.ghost,
                s.recovery >= 0 ? std::to_string(s.recovery).c_str() : "-", s.firstFound,
                percentile(s.ms, 0.5), percentile(s.ms, 0.99));
    if (s.covered > 0) std::printf("  covered %d drawn wrong %d", s.covered, s.drawnWrong);
    if (s.turned > 0) {
        std::printf("  tracked at 30-45 deg %.0f %% of %d", 100.0 * s.turnedTracked / s.turned,
                    s.turned);
    }
    if (!s.trackMs.empty()) {
        std::printf("  track med %5.2f p99 %5.2f max %5.2f  detect med %5.2f  starts %d",
                    percentile(s.trackMs, 0.5), percentile(s.trackMs, 0.99),
                    percentile(s.trackMs, 1.0), percentile(s.detectMs, 0.5), s.starts);
        // Per 100 frames: landmark fits, of which second fits and fits in a turned crop, and
        // detector checks of the held face (periodic, their second parts, of unsure fits).
        const TrackerCounters& c = s.counters;
        const double per = c.frames > 0 ? 100.0 / double(c.frames) : 0.0;
        std::printf("\n            per 100 frames: fits %.0f refits %.0f turned %.0f  checks %.0f "
                    "second %.0f unsure %.0f",
                    double(c.fits) * per, double(c.refits) * per, double(c.turnedFits) * per,
                    double(c.checks) * per, double(c.secondChecks) * per,
                    double(c.unsureChecks) * per);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    int w = 360, h = 640;
    bool quick = false;
    bool exactTruth = false;
    bool real = false;
    int realFrames = 0; // --frames: the real videos' frames per case (0: 900, 300 with --quick)
    std::string only;
    std::vector<std::string> pictures;
    std::vector<std::string> annotated;
    bool fitMapping = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 160 || h < 160) {
                std::fprintf(stderr, "bad --size\n");
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--picture") && i + 1 < argc) {
            pictures.emplace_back(argv[++i]);
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            only = argv[++i];
        } else if (!std::strcmp(argv[i], "--quick")) {
            quick = true;
        } else if (!std::strcmp(argv[i], "--real")) {
            real = true;
        } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            realFrames = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--annotated") && i + 1 < argc) {
            annotated.emplace_back(argv[++i]);
        } else if (!std::strcmp(argv[i], "--fit-mapping")) {
            fitMapping = true;
        } else if (!std::strcmp(argv[i], "--exact-truth")) {
            exactTruth = true;
        } else if (!std::strcmp(argv[i], "--landmark-model") && i + 1 < argc) {
            const std::string m = argv[++i];
            if (m != "mesh" && m != "dlib68" && m != "both") {
                std::fprintf(stderr, "bad --landmark-model (mesh, dlib68 or both)\n");
                return 2;
            }
            if (m == "both") backends = {LandmarkBackend::Dlib68, LandmarkBackend::Mesh};
            else backends = {m == "mesh" ? LandmarkBackend::Mesh : LandmarkBackend::Dlib68};
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--size WxH] [--picture PATH]... [--only NAME] [--quick] "
                "[--exact-truth] [--real [--frames N]] [--landmark-model mesh|dlib68|both] "
                "[--annotated FILE... [--fit-mapping]]\n",
                argv[0]);
            return 2;
        }
    }
    if (pictures.empty()) pictures.emplace_back(ASTRONAUT);
    if (!annotated.empty())
        return eval::runAnnotatedFaces(annotated, w, h, background(w, h), backends, fitMapping);
    if (real) {
        auto predictor = std::make_shared<dlib::shape_predictor>();
        dlib::deserialize(FaceModels::DEFAULT_PREDICTOR_PATH) >> *predictor;
        runRealVideos(w, h, predictor, only, realFrames > 0 ? realFrames : quick ? 300 : 900);
        return 0;
    }
    auto loaded = FaceModels::load(FaceModels::DEFAULT_PREDICTOR_PATH);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 1;
    }
    auto models = std::make_shared<dlib::shape_predictor>();
    try {
        dlib::deserialize(FaceModels::DEFAULT_PREDICTOR_PATH) >> *models;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Face-space pixels per tracker pixel: the camera's long side over the tracker frame height.
    const double facePx = w * 16 == h * 9 ? 2.0 : 1.0;
    Runner runner{w, h, background(w, h), models};
    DetectEveryFrame annotator(models);
    if (exactTruth) annotator.exact = &(*loaded)->landmarks();
    std::printf(
        "tracker frame %dx%d, %.0f face-space px per tracker px, noise sigma %.0f, JPEG %d\n", w, h,
        facePx, NOISE_SIGMA, JPEG_QUALITY);
    for (const auto& path : pictures) {
        const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
        if (bgr.empty()) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        for (bool mirrored : {false, true}) {
            cv::Mat pic = bgr;
            if (mirrored) cv::flip(bgr, pic, 1);
            const auto normal = annotate(pic, w, h, EYE_DISTANCE, annotator);
            if (!normal) {
                std::fprintf(stderr, "no face found in %s\n", path.c_str());
                return 1;
            }
            std::printf("%s%s: inter-ocular %.1f tracker px\n", path.c_str(),
                        mirrored ? " (mirrored)" : "", eyeDistance(normal->truth));
            for (const Video& v : videos(w, facePx, quick)) {
                if (!only.empty() && v.name.rfind(only, 0) != 0) continue;
                std::optional<Annotated> small;
                if (v.faceWidth > 0) {
                    // The detector's box is about 2.05 eye distances wide.
                    // Two passes: the second corrects the first's guess of the box per eye
                    // distance.
                    small = annotate(pic, w, h, v.faceWidth * w / 2.05, annotator);
                    if (!small) continue;
                    const double eyes =
                        eyeDistance(small->truth) * v.faceWidth * w / annotator.lastBoxWidth;
                    small = annotate(pic, w, h, eyes, annotator);
                    if (!small) continue;
                }
                // Each backend on the same frames (the noise is seeded per video), one after the
                // other.
                std::vector<std::pair<LandmarkBackend, Stats>> tracked;
                Stats ref, raw;
                for (const LandmarkBackend b : backends) {
                    backend = b;
                    Stats trk;
                    raw = {};
                    ref = {};
                    runner.run(small ? *small : *normal, v, trk, ref, raw);
                    tracked.emplace_back(b, trk);
                }
                if (v.faceWidth > 0) {
                    std::printf("%s (detector box %.0f px, %.1f %% of the width)\n", v.name.c_str(),
                                annotator.lastBoxWidth, 100.0 * annotator.lastBoxWidth / w);
                } else {
                    std::printf("%s\n", v.name.c_str());
                }
                for (const auto& [b, trk] : tracked)
                    printRow(backends.size() > 1 ? landmarkBackendName(b) : "tracker", trk);
                printRow("unsmooth", raw);
                printRow("every", ref);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
