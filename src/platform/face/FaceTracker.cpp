#include "platform/face/FaceTracker.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/face/LandmarkRemap.h"
#include "platform/face/OneEuroFilter.h"

namespace veluna {

namespace {

// The HOG detector's window is 80 x 80; a face of DETECTION_MIN_FACE tracker pixels is scanned at
// the scale that brings it to the window size, so smaller faces are not searched for.
constexpr double HOG_WINDOW = 80.0;
constexpr double DETECTION_MIN_FACE = 100.0;
// A box that the predictor expects around a face spans BOX_PER_SPREAD times the RMS distance of
// its 68 points from their centroid (measured on detector boxes).
constexpr double BOX_PER_SPREAD = 2.51;
// The held face is re-checked by the detector every VERIFY_PERIOD frames on a crop VERIFY_CROP
// times its box, scaled so the box becomes VERIFY_FACE pixels; VERIFY_MISSES failed checks in a
// row drop it. A check passes when a hit overlaps the box by VERIFY_OVERLAP (intersection over
// union).
constexpr int VERIFY_PERIOD = 5;
constexpr double VERIFY_CROP = 1.6;
constexpr double VERIFY_FACE = 88.0;
constexpr int VERIFY_MISSES = 2;
constexpr double VERIFY_OVERLAP = 0.3;
// The held face is dropped when less than MIN_VISIBLE of its box lies in the frame.
constexpr double MIN_VISIBLE = 0.6;
// One-Euro parameters in face-spread units (the RMS point spread), so smoothing is the same for
// near and far faces. A frame with no usable time step counts as FALLBACK_DT.
constexpr double SMOOTH_MIN_CUTOFF = 0.5;
constexpr double SMOOTH_BETA = 6.0;
constexpr double SMOOTH_D_CUTOFF = 1.0;
constexpr double FALLBACK_DT = 1.0 / 30.0;

RectF intersect(const RectF& a, const RectF& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width);
    const double y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

double area(const RectF& r) { return r.width * r.height; }

double overlap(const RectF& a, const RectF& b) {
    const double i = area(intersect(a, b));
    const double u = area(a) + area(b) - i;
    return u > 0.0 ? i / u : 0.0;
}

struct Spread {
    PointF centre;
    double rms = 0.0;
};

Spread spreadOf(const Shape68& s) {
    Spread r;
    for (const auto& p : s) {
        r.centre.x += p.x;
        r.centre.y += p.y;
    }
    r.centre.x /= LANDMARK_COUNT;
    r.centre.y /= LANDMARK_COUNT;
    double sum = 0.0;
    for (const auto& p : s) {
        sum += (p.x - r.centre.x) * (p.x - r.centre.x) + (p.y - r.centre.y) * (p.y - r.centre.y);
    }
    r.rms = std::sqrt(sum / LANDMARK_COUNT);
    return r;
}

RectF boxAround(const Shape68& s) {
    const Spread sp = spreadOf(s);
    const double side = BOX_PER_SPREAD * sp.rms;
    return {sp.centre.x - side / 2, sp.centre.y - side / 2, side, side};
}

dlib::rectangle toDlib(const RectF& r) {
    return dlib::rectangle(std::lround(r.x), std::lround(r.y), std::lround(r.x + r.width) - 1,
                           std::lround(r.y + r.height) - 1);
}

RectF fromDlib(const dlib::rectangle& r, double scale, double dx, double dy) {
    return {r.left() / scale + dx, r.top() / scale + dy, r.width() / scale, r.height() / scale};
}

} // namespace

struct FaceTracker::Impl {
    std::shared_ptr<const FaceModels> models;
    std::string error;
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();

    RectF region{0, 0, -1, -1}; // negative: the whole frame
    FaceDetectionSettings detection;
    FaceTrackingSettings tracking;

    TrackerState state = TrackerState::FaceDetection;
    bool holding = false;
    int frameWidth = 0;
    int frameHeight = 0;
    int framesSinceCheck = 0;
    int misses = 0;
    double lastTime = 0.0;
    double smoothUnit = 1.0;
    bool hasTime = false;

    RectF lastDetected;
    Shape68 raw{};      // the latest unsmoothed fit, which places the next box
    Shape68 smoothed{}; // iBUG numbering
    Shape68 table{};    // landmark table layout
    HeadRotation rotation;
    std::vector<OneEuroFilter> filters;

    cv::Mat grey;
    cv::Mat small;
    std::vector<std::pair<double, dlib::rectangle>> hits;

    void toGrey(const TrackerImage& f) {
        const auto type = f.format == TrackerImage::Format::Argb32 ? CV_8UC4 : CV_8UC1;
        const cv::Mat view(f.height, f.width, type, const_cast<unsigned char*>(f.pixels),
                           static_cast<size_t>(f.stride));
        if (f.format == TrackerImage::Format::Argb32) {
            cv::cvtColor(view, grey, cv::COLOR_BGRA2GRAY);
        } else {
            view.copyTo(grey);
        }
    }

    bool sizeAllowed(double width) const {
        return width >= tracking.minFaceSize && width <= tracking.maxFaceSize;
    }

    // Detector hits in `area` of the grey frame scanned at `scale`, in frame pixels.
    std::vector<std::pair<double, RectF>> scan(const RectF& where, double scale) {
        std::vector<std::pair<double, RectF>> out;
        const cv::Rect roi(static_cast<int>(where.x), static_cast<int>(where.y),
                           static_cast<int>(where.width), static_cast<int>(where.height));
        if (roi.width <= 0 || roi.height <= 0) return out;
        // `small` only ever holds its own pixels: were it a view into `grey`, a later resize
        // of the same size would write into the frame.
        cv::Mat input = grey(roi);
        if (scale < 0.999 || scale > 1.001) {
            cv::resize(input, small, cv::Size(), scale, scale,
                       scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
            input = small;
        }
        if (input.cols < HOG_WINDOW || input.rows < HOG_WINDOW) return out;
        hits.clear();
        dlib::cv_image<unsigned char> img(input);
        detector(img, hits, 0.0);
        for (const auto& [score, r] : hits) {
            out.emplace_back(score, fromDlib(r, scale, roi.x, roi.y));
        }
        return out;
    }

    bool fit(const RectF& box) {
        dlib::cv_image<unsigned char> img(grey);
        const dlib::full_object_detection d = models->predictor()(img, toDlib(box));
        if (d.num_parts() != LANDMARK_COUNT) return false;
        for (int i = 0; i < LANDMARK_COUNT; ++i) {
            raw[i] = {static_cast<double>(d.part(i).x()), static_cast<double>(d.part(i).y())};
        }
        return true;
    }

    void publish(double timeMs, bool restart) {
        // The unit is fixed while a face is held: rescaling by a per-frame spread would turn the
        // spread's own noise into jitter.
        if (restart) smoothUnit = std::max(spreadOf(raw).rms, 1.0);
        const double unit = smoothUnit;
        const double dt = hasTime && timeMs > lastTime ? (timeMs - lastTime) / 1000.0 : FALLBACK_DT;
        const bool smooth = tracking.smoothing > 0.0;
        if (restart || !smooth) {
            for (auto& f : filters) f.reset();
        }
        for (int i = 0; i < LANDMARK_COUNT; ++i) {
            if (smooth) {
                smoothed[i].x = filters[2 * i].filter(raw[i].x / unit, dt) * unit;
                smoothed[i].y = filters[2 * i + 1].filter(raw[i].y / unit, dt) * unit;
            } else {
                smoothed[i] = raw[i];
            }
        }
        table = remapIbugToLandmarks(smoothed);
        estimateHeadRotation(smoothed, frameWidth, frameHeight, rotation);
    }

    void rebuildFilters() {
        const double strength = std::max(tracking.smoothing, 1e-3);
        filters.assign(2 * LANDMARK_COUNT,
                       OneEuroFilter(SMOOTH_MIN_CUTOFF / strength, SMOOTH_BETA, SMOOTH_D_CUTOFF));
    }

    RectF scanRegion() const {
        const RectF frame{0, 0, static_cast<double>(frameWidth), static_cast<double>(frameHeight)};
        if (region.width < 0 || region.height < 0) return frame;
        return intersect(region, frame);
    }

    // Whole-region scan; holds the most confident allowed hit (the largest hit can be a false
    // one in textured background).
    bool detect() {
        const double scale = std::min(1.0, HOG_WINDOW / DETECTION_MIN_FACE);
        const RectF where = scanRegion();
        bool found = false;
        double best = 0.0;
        RectF bestBox;
        for (const auto& [score, box] : scan(where, scale)) {
            if (sizeAllowed(box.width) && (!found || score > best)) {
                found = true;
                best = score;
                bestBox = box;
            }
        }
        if (!found) return false;
        lastDetected = bestBox;
        if (!fit(bestBox)) return false;
        holding = true;
        misses = 0;
        framesSinceCheck = 0;
        return true;
    }

    // Detector check on a crop around the held face.
    bool verify(const RectF& box) {
        const RectF frame{0, 0, static_cast<double>(frameWidth), static_cast<double>(frameHeight)};
        const double side = box.width * VERIFY_CROP;
        const RectF crop = intersect({box.x + box.width / 2 - side / 2,
                                      box.y + box.height / 2 - side / 2, side, side},
                                     frame);
        for (const auto& [score, hit] : scan(crop, VERIFY_FACE / box.width)) {
            if (overlap(hit, box) >= VERIFY_OVERLAP) {
                lastDetected = hit;
                return true;
            }
        }
        return false;
    }

    // Follows the held face; false when it is lost.
    bool follow() {
        const RectF box = boxAround(raw);
        const RectF frame{0, 0, static_cast<double>(frameWidth), static_cast<double>(frameHeight)};
        if (!sizeAllowed(box.width)) return false;
        if (area(intersect(box, frame)) < MIN_VISIBLE * area(box)) return false;
        if (!fit(box)) return false;
        if (++framesSinceCheck >= VERIFY_PERIOD) {
            framesSinceCheck = 0;
            misses = verify(boxAround(raw)) ? 0 : misses + 1;
            if (misses >= VERIFY_MISSES) return false;
        }
        return true;
    }

    TrackerState step(const TrackerImage& f, double timeMs) {
        if (!models) return TrackerState::NotReady;
        if (!f.pixels || f.width <= 0 || f.height <= 0 ||
            f.stride < f.width * (f.format == TrackerImage::Format::Argb32 ? 4 : 1)) {
            holding = false;
            return TrackerState::FaceDetection;
        }
        if (f.width != frameWidth || f.height != frameHeight) {
            holding = false;
            frameWidth = f.width;
            frameHeight = f.height;
        }
        toGrey(f);
        if (holding && follow()) {
            publish(timeMs, false);
            return TrackerState::Tracking;
        }
        holding = false;
        if (detect()) {
            publish(timeMs, true);
            return TrackerState::TrackingStart;
        }
        return TrackerState::FaceDetection;
    }
};

FaceTracker::FaceTracker(const std::string& predictorPath) : _impl(std::make_unique<Impl>()) {
    if (auto loaded = FaceModels::load(predictorPath)) _impl->models = *loaded;
    else _impl->error = loaded.error();
    if (!_impl->models) _impl->state = TrackerState::NotReady;
    _impl->rebuildFilters();
}

FaceTracker::~FaceTracker() = default;

bool FaceTracker::ready() const { return _impl->models != nullptr; }
const std::string& FaceTracker::error() const { return _impl->error; }

void FaceTracker::setDetectionRegion(const RectF& region) { _impl->region = region; }

void FaceTracker::setDetectionSettings(const FaceDetectionSettings& settings) {
    _impl->detection = settings;
}

void FaceTracker::setTrackingSettings(const FaceTrackingSettings& settings) {
    _impl->tracking = settings;
    _impl->rebuildFilters();
}

const FaceDetectionSettings& FaceTracker::detectionSettings() const { return _impl->detection; }
const FaceTrackingSettings& FaceTracker::trackingSettings() const { return _impl->tracking; }

TrackerState FaceTracker::update(const TrackerImage& frame, double timeMs) {
    _impl->state = _impl->step(frame, timeMs);
    _impl->lastTime = timeMs;
    _impl->hasTime = true;
    return _impl->state;
}

void FaceTracker::reset() {
    _impl->holding = false;
    if (_impl->models) _impl->state = TrackerState::FaceDetection;
}

TrackerState FaceTracker::state() const { return _impl->state; }
const RectF& FaceTracker::lastDetectedFace() const { return _impl->lastDetected; }
const Shape68& FaceTracker::landmarks() const { return _impl->table; }
const Shape68& FaceTracker::ibugLandmarks() const { return _impl->smoothed; }
const HeadRotation& FaceTracker::rotation() const { return _impl->rotation; }

} // namespace veluna
