#include "platform/face/FaceTracker.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/face/FaceMesh.h"
#include "platform/face/FitCheck.h"
#include "platform/face/LandmarkRemap.h"
#include "platform/face/MeshLandmarks.h"
#include "platform/face/OneEuroFilter.h"
#include "platform/face/ShortRangeDetector.h"

namespace veluna {

namespace {

// The HOG detector's window is 80 x 80; a face of DETECTION_MIN_FACE tracker pixels is scanned at
// the scale that brings it to the window size. Faces down to SMALL_MIN_FACE are searched for on
// frames between whole scans, on one of SMALL_TILES tiles of the region a frame, at the larger
// scale and over SMALL_LEVELS pyramid levels (faces up to ~1.45 times SMALL_MIN_FACE): each such
// frame costs about what a whole scan does. SCAN_CYCLE orders the frames (-1 a whole scan, else
// a tile) so that every tile comes round within five frames and a whole scan within three.
// SMALL_OVERLAP is the overlap of neighbouring tiles, enough that a face on a seam lies whole in
// one of them.
constexpr double HOG_WINDOW = 80.0;
constexpr double DETECTION_MIN_FACE = 100.0;
constexpr double SMALL_MIN_FACE = 55.0;
constexpr int SMALL_TILES = 3;
constexpr unsigned long SMALL_LEVELS = 3;
constexpr double SMALL_OVERLAP = 100.0;
constexpr int SCAN_CYCLE[] = {-1, 0, 1, -1, 2};
// For RECENT_FRAMES frames after a face is lost it is likeliest to come back where and as large as
// it was: a large face is searched for with a whole scan on every frame, a small one around where
// it was last seen (RECENT_AREA times its box) on the frames between the whole scans.
constexpr int RECENT_FRAMES = 30;
constexpr double RECENT_AREA = 3.0;
// The held face is checked by the detector every VERIFY_PERIOD frames, and at once when the fit is
// judged unsure, on a crop VERIFY_CROP times its box, scaled so the box becomes VERIFY_FACE pixels
// and scanned at that one scale (VERIFY_LEVELS), which the calibrated box keeps right: a check
// costs a fraction of a fit, so the frames that run one stay close to the others. VERIFY_MISSES
// failed periodic checks in a row, or one failed check of an unsure fit, drop it. A check passes
// when a hit overlaps the box by VERIFY_OVERLAP (intersection over union).
constexpr int VERIFY_PERIOD = 10;
constexpr double VERIFY_CROP = 1.3;
constexpr double VERIFY_FACE = 80.0;
constexpr unsigned long VERIFY_LEVELS = 1;
constexpr int VERIFY_MISSES = 2;
constexpr int VERIFY_DELAY = 3;
constexpr double VERIFY_OVERLAP = 0.3;
// The checks look for the face at its own scale, from its points, not at the scale of the box it
// was found with: a whole scan finds a large face on a coarse pyramid level, whose box can be a
// step (5/6) smaller than the face, and one scale of the check then misses it every time (the
// face dropped and found again every 2 * VERIFY_PERIOD + 1 frames). CHECK_SIDE is the detector's
// box per unit of the points' spread as the box calibrates on faces found at their own scale.
constexpr double CHECK_SIDE = 2.58;
// The periodic check runs the detector's filters in two parts on consecutive frames: the first
// VERIFY_FIRST_FILTERS of them (the face looking ahead) pass a face that looks at the camera on
// their own, so most checks cost about half a scan of the crop; only a miss runs the rest (the
// face looking aside or turned) on the next frame. The check fails when both parts miss. The
// crop of the first part is cut out and scaled on one frame and scanned on the next, so the
// frames of a check cost each about half what one whole check would.
constexpr unsigned long VERIFY_FIRST_FILTERS = 1;
// The held face is dropped when less than MIN_VISIBLE of its predicted box lies in the frame.
constexpr double MIN_VISIBLE = 0.6;
// A face turned in the picture by more than UPRIGHT_ROLL is fitted in a crop turned upright (the
// predictor starts from an upright mean face); the crop spans FIT_CROP times the box.
constexpr double UPRIGHT_ROLL = 10.0 * std::numbers::pi / 180.0;
constexpr double FIT_CROP = 1.6;
// One-Euro parameters in face-spread units (the RMS point spread), so smoothing is the same for
// near and far faces: SMOOTH_ for the points in the face's own frame, POSE_ for the face's
// centre, size and turn, whose noise is that of a mean over all points and which must follow a
// moving face closely. A frame with no usable time step counts as FALLBACK_DT.
constexpr double SMOOTH_MIN_CUTOFF = 0.4;
constexpr double SMOOTH_BETA = 6.0;
constexpr double SMOOTH_D_CUTOFF = 1.0;
constexpr double POSE_MIN_CUTOFF = 0.5;
constexpr double POSE_BETA = 20.0;
constexpr double POSE_D_CUTOFF = 4.0;
constexpr double FALLBACK_DT = 1.0 / 30.0;
// The mesh backend: a detector box is fitted in a crop MESH_BOX_CROP times its side around its
// centre, then once more in the crop the mesh puts around itself, from which the crop is
// calibrated. A fit the network scores below MESH_MIN_SCORE has found no face.
constexpr double MESH_BOX_CROP = 1.7;
constexpr double MESH_MIN_SCORE = 0.5;
// A held face's mouth whose points are out of proportion with the rest of the fit, or whose look
// matches the mouth as the detector last confirmed it less than MOUTH_MIN_MATCH, is covered: its
// lower face (HELD_JAW and the mouth) is held where the rest of the fit puts the confirmed one.
constexpr double MOUTH_MIN_MATCH = 0.3;
constexpr int HELD_JAW_FIRST = 4;
constexpr int HELD_JAW_LAST = 12;
// A mouth is held for at most MAX_HELD_FRAMES fits in a row (three seconds).
constexpr int MAX_HELD_FRAMES = 90;
// The 68-point model's splits compare differences of pixel values with fixed thresholds, so a
// dark face (its values and their differences scaled down) walks the trees the wrong way and the
// fit swells past the jaw. A face box whose mean grey level is under DARK_MEAN is fitted in a copy
// of the frame around it (DARK_CROP times the box, all the model reads) scaled up to that mean, by
// at most MAX_GAIN; a face at DARK_MEAN or brighter is fitted as it is.
constexpr double DARK_MEAN = 110.0;
constexpr double DARK_CROP = 2.4;
constexpr double MAX_GAIN = 4.0;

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

RectF squareAround(const PointF& c, double side) {
    return {c.x - side / 2, c.y - side / 2, side, side};
}

RectF fromDlib(const dlib::rectangle& r, double scale, double dx, double dy) {
    return {r.left() / scale + dx, r.top() / scale + dy, r.width() / scale, r.height() / scale};
}

// The frontal detector scanning at most `levels` pyramid levels of the image it is given, with its
// filters `from` to `to` (exclusive; all by default).
dlib::frontal_face_detector limitedDetector(const dlib::frontal_face_detector& base,
                                            unsigned long levels, unsigned long from = 0,
                                            unsigned long to = ~0UL) {
    dlib::frontal_face_detector::image_scanner_type scanner;
    scanner.copy_configuration(base.get_scanner());
    scanner.set_max_pyramid_levels(levels);
    std::vector<dlib::frontal_face_detector::feature_vector_type> w;
    for (unsigned long i = from; i < std::min(to, base.num_detectors()); ++i)
        w.push_back(base.get_w(i));
    return dlib::frontal_face_detector(scanner, base.get_overlap_tester(), w);
}

// The frontal detector, unpacked once per process (unpacking its stored form takes a good part of
// a second); every tracker takes its own copy, since scanning changes a detector's state.
const dlib::frontal_face_detector& frontalDetector() {
    static const dlib::frontal_face_detector d = dlib::get_frontal_face_detector();
    return d;
}

// Where a detector box sits on the points fitted in it, in the face's own frame: the box side
// and the offset of its centre from the points' centre, in spreads, the offset turned with the
// eye line. Boxes placed this way on a still face are the detector's own box, so refitting in
// them reproduces the detected fit instead of walking away from it.
struct BoxCalibration {
    double side = 2.51;
    double dx = 0.0;
    double dy = 0.0;
};

BoxCalibration calibrate(const RectF& box, const ShapePose& p) {
    BoxCalibration c;
    if (!(p.spread > 0)) return c;
    c.side = box.width / p.spread;
    const double ox = (box.x + box.width / 2 - p.centre.x) / p.spread;
    const double oy = (box.y + box.height / 2 - p.centre.y) / p.spread;
    const double cs = std::cos(-p.angle), sn = std::sin(-p.angle);
    c.dx = cs * ox - sn * oy;
    c.dy = sn * ox + cs * oy;
    return c;
}

// The box centre for pose `p`, and the side.
PointF boxCentre(const BoxCalibration& c, const ShapePose& p) {
    const double cs = std::cos(p.angle), sn = std::sin(p.angle);
    return {p.centre.x + (cs * c.dx - sn * c.dy) * p.spread,
            p.centre.y + (sn * c.dx + cs * c.dy) * p.spread};
}

} // namespace

struct FaceTracker::Impl {
    std::shared_ptr<const FaceModels> models;
    std::unique_ptr<FaceMesh> mesh; // set: the mesh backend runs
    // The mesh's own detector, which takes the whole scans while searching (the HOG detector keeps
    // the small-face tiles and the checks of the held face); null without the mesh.
    std::unique_ptr<ShortRangeDetector> shortRange;
    double detectedAngle = 0.0;          // the turn of the last short-range hit (its eye line)
    const TrackerImage* frame = nullptr; // this update's frame (the mesh reads its colour)
    std::string error;
    dlib::frontal_face_detector detector = frontalDetector();
    dlib::frontal_face_detector smallDetector = limitedDetector(detector, SMALL_LEVELS);
    dlib::frontal_face_detector checker = limitedDetector(detector, VERIFY_LEVELS);
    dlib::frontal_face_detector checkerFirst =
        limitedDetector(detector, VERIFY_LEVELS, 0, VERIFY_FIRST_FILTERS);
    dlib::frontal_face_detector checkerRest =
        limitedDetector(detector, VERIFY_LEVELS, VERIFY_FIRST_FILTERS);

    RectF region{0, 0, -1, -1}; // negative: the whole frame
    FaceDetectionSettings detection;
    FaceTrackingSettings tracking;

    TrackerState state = TrackerState::FaceDetection;
    bool holding = false;
    int frameWidth = 0;
    int frameHeight = 0;
    int framesSinceCheck = 0;
    bool checkPending = false; // the first part of a periodic check missed
    // A periodic check's crop, cut out on one frame and scanned on the next.
    struct PreparedCheck {
        cv::Mat image;
        cv::Rect roi;
        double scale = 1.0;
        RectF box;
        bool usable = false;
        bool pending = false;
    } prepared;
    int misses = 0;
    int scanTurn = 0;
    int sinceLost = RECENT_FRAMES;
    RectF lostBox;
    double lastTime = 0.0;
    double smoothUnit = 1.0;
    bool hasTime = false;

    RectF lastDetected;
    Shape68 raw{};      // the latest unsmoothed fit, which places the next box
    Shape68 smoothed{}; // iBUG numbering
    Shape68 table{};    // landmark table layout
    HeadRotation rotation;
    std::vector<OneEuroFilter> filters;     // the points in the face's frame, in spreads
    std::vector<OneEuroFilter> poseFilters; // centre x, y (spreads), log spread, angle
    std::vector<OneEuroFilter> turnFilters; // the mesh's head rotation x, y, z

    // What the held face was like when the detector last confirmed it.
    BoxCalibration calibration;
    BoxCalibration meshCalibration; // the mesh crop on the points, as the box is in `calibration`
    MeshCrop meshCrop;              // where the last detector-box fit settled
    Mesh468 meshFit{};
    ShapePose previousPose;
    bool hasPrevious = false;
    Shape68 reference{};
    Appearance look{};
    Appearance seen{};
    Appearance mouthLook{}; // the mouth's look when the detector last confirmed the face
    Appearance mouthSeen{};
    bool mouthHeld = false;    // the last fit's mouth was covered and is held
    bool hasReference = false; // a face has been held since the tracker was made
    int heldRun = 0;           // fits in a row whose mouth was held
    TrackerCounters counters;

    cv::Mat grey; // this frame in grey: the caller's grey frame, or ownGrey
    cv::Mat ownGrey;
    cv::Mat small;
    cv::Mat crop;
    cv::Mat bright; // a dark face's surroundings brightened for the fit
    cv::Mat padded; // a check's crop where it runs past the frame edge
    std::vector<std::pair<double, dlib::rectangle>> hits;
    std::vector<std::pair<double, RectF>> found;

    bool ready() const { return models != nullptr || mesh != nullptr; }

    void toGrey(const TrackerImage& f) {
        const auto type = f.format == TrackerImage::Format::Argb32 ? CV_8UC4 : CV_8UC1;
        const cv::Mat view(f.height, f.width, type, const_cast<unsigned char*>(f.pixels),
                           static_cast<size_t>(f.stride));
        // A grey frame is read in place: it lives through the update. A colour one is turned grey
        // into the tracker's own buffer, never into a caller's frame `grey` last pointed at.
        if (f.format == TrackerImage::Format::Argb32) {
            cv::cvtColor(view, ownGrey, cv::COLOR_BGRA2GRAY);
            grey = ownGrey;
        } else {
            grey = view;
        }
    }

    GreyView greyView() const {
        return {grey.data, grey.cols, grey.rows, static_cast<int>(grey.step)};
    }

    RectF frameRect() const {
        return {0, 0, static_cast<double>(frameWidth), static_cast<double>(frameHeight)};
    }

    bool sizeAllowed(double width) const {
        return width >= tracking.minFaceSize && width <= tracking.maxFaceSize;
    }

    // `where` of the grey frame scaled by `scale`, as the detector is to scan it: into `input`,
    // a view of the frame at scale 1, else `buffer` resized. `roi` is the part of the frame.
    // False when nothing of the frame is in `where` or the result is smaller than the window.
    bool cut(const RectF& where, double scale, cv::Mat& buffer, cv::Mat& input, cv::Rect& roi) {
        roi = cv::Rect(static_cast<int>(where.x), static_cast<int>(where.y),
                       static_cast<int>(where.width), static_cast<int>(where.height));
        if (roi.width <= 0 || roi.height <= 0) return false;
        // `buffer` only ever holds its own pixels: were it a view into `grey`, a later resize
        // of the same size would write into the frame.
        input = grey(roi);
        if (scale < 0.999 || scale > 1.001) {
            cv::resize(input, buffer, cv::Size(), scale, scale,
                       scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
            input = buffer;
        }
        return input.cols >= HOG_WINDOW && input.rows >= HOG_WINDOW;
    }

    // Hits of `d` in `input` (`roi` of the frame at `scale`), in frame pixels, into `found`.
    void detectIn(dlib::frontal_face_detector& d, const cv::Mat& input, double scale,
                  const cv::Rect& roi) {
        hits.clear();
        dlib::cv_image<unsigned char> img(input);
        d(img, hits, 0.0);
        for (const auto& [score, r] : hits)
            found.emplace_back(score, fromDlib(r, scale, roi.x, roi.y));
    }

    // Hits of `d` in `where` of the grey frame scanned at `scale`, in frame pixels, into `found`.
    void scan(dlib::frontal_face_detector& d, const RectF& where, double scale) {
        found.clear();
        cv::Mat input;
        cv::Rect roi;
        if (cut(where, scale, small, input, roi)) detectIn(d, input, scale, roi);
    }

    // `angle`: the face's turn in the picture where the detector gives one (the mesh's crop is
    // turned with it).
    bool fitInBox(const RectF& box, Shape68& out, double angle = 0.0) {
        ++counters.fits;
        if (mesh) {
            // The mesh settles in the crop it puts around itself; that crop is kept for the
            // calibration.
            double score = 0;
            MeshCrop c{
                {box.x + box.width / 2, box.y + box.height / 2}, MESH_BOX_CROP * box.width, angle};
            if (!mesh->fit(*frame, c, meshFit, score) || score < MESH_MIN_SCORE) return false;
            c = FaceMesh::cropAround(meshFit);
            ++counters.fits;
            ++counters.refits;
            if (!mesh->fit(*frame, c, meshFit, score) || score < MESH_MIN_SCORE) return false;
            meshCrop = c;
            out = meshToIbug(meshFit);
            return true;
        }
        fitGrey(box, out);
        return true;
    }

    // The gain that brings the mean grey level of `box` of `image` up to DARK_MEAN (1: bright
    // enough already).
    static double darkGain(const cv::Mat& image, const RectF& box) {
        const cv::Rect inside = cv::Rect(int(box.x), int(box.y), int(box.width), int(box.height)) &
                                cv::Rect(0, 0, image.cols, image.rows);
        if (inside.area() <= 0) return 1.0;
        const double level = cv::mean(image(inside))[0];
        return level >= DARK_MEAN ? 1.0 : std::min(MAX_GAIN, DARK_MEAN / std::max(level, 1.0));
    }

    // The 68-point model in `box` of the grey frame, a dark face brightened first.
    void fitGrey(const RectF& box, Shape68& out) {
        const double gain = darkGain(grey, box);
        if (gain <= 1.0) {
            models->landmarks().fit(greyView(), box, out);
            return;
        }
        const double side = DARK_CROP * std::max(box.width, box.height);
        const cv::Rect roi = cv::Rect(int(std::floor(box.x + box.width / 2 - side / 2)),
                                      int(std::floor(box.y + box.height / 2 - side / 2)),
                                      int(std::ceil(side)), int(std::ceil(side))) &
                             cv::Rect(0, 0, grey.cols, grey.rows);
        if (roi.area() <= 0) {
            models->landmarks().fit(greyView(), box, out);
            return;
        }
        // Into a frame-sized buffer kept from frame to frame, so that a dark face allocates
        // nothing as its box changes size.
        bright.create(grey.size(), CV_8UC1);
        cv::Mat part = bright(roi);
        grey(roi).convertTo(part, -1, gain);
        const RectF moved{box.x - roi.x, box.y - roi.y, box.width, box.height};
        models->landmarks().fit({part.data, part.cols, part.rows, int(part.step)}, moved, out);
        for (auto& p : out) p = {p.x + roi.x, p.y + roi.y};
    }

    // Calibrates the box (and for the mesh its crop) on the points fitted in detector box `box`.
    void calibrateOn(const RectF& box, const ShapePose& p) {
        calibration = calibrate(box, p);
        if (mesh) meshCalibration = calibrate(squareAround(meshCrop.centre, meshCrop.side), p);
    }

    // The mesh fitted in the crop the calibration puts on pose `p`, turned with the face.
    bool fitMeshAt(const ShapePose& p, Shape68& out) {
        ++counters.fits;
        const MeshCrop c{boxCentre(meshCalibration, p), meshCalibration.side * p.spread, p.angle};
        double score = 0;
        if (!mesh->fit(*frame, c, meshFit, score) || score < MESH_MIN_SCORE) return false;
        out = meshToIbug(meshFit);
        return true;
    }

    // Fits the points in the box the calibration puts on pose `p`; a face turned in the picture
    // is fitted in a crop turned upright and the points are turned back.
    bool fitAt(const ShapePose& p, Shape68& out) {
        if (mesh) return fitMeshAt(p, out);
        const double side = calibration.side * p.spread;
        const PointF c = boxCentre(calibration, p);
        if (std::fabs(p.angle) <= UPRIGHT_ROLL) return fitInBox(squareAround(c, side), out);
        ++counters.fits;
        ++counters.turnedFits;
        const int size = std::max(static_cast<int>(std::lround(FIT_CROP * side)), 8);
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(c.x), float(c.y)),
                                            p.angle * 180.0 / std::numbers::pi, 1.0);
        m.at<double>(0, 2) += size / 2.0 - c.x;
        m.at<double>(1, 2) += size / 2.0 - c.y;
        cv::warpAffine(grey, crop, m, cv::Size(size, size), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        // A dark face brightened as in fitGrey().
        const RectF uprightBox = squareAround({size / 2.0, size / 2.0}, side);
        if (const double gain = darkGain(crop, uprightBox); gain > 1.0)
            crop.convertTo(crop, -1, gain);
        Shape68 upright;
        models->landmarks().fit({crop.data, crop.cols, crop.rows, static_cast<int>(crop.step)},
                                squareAround({size / 2.0, size / 2.0}, side), upright);
        // The inverse of a rotation about the crop centre: rotate back, then move to `c`.
        const double a = m.at<double>(0, 0), b = m.at<double>(0, 1);
        for (int i = 0; i < LANDMARK_COUNT; ++i) {
            const double x = upright[i].x - size / 2.0, y = upright[i].y - size / 2.0;
            out[i] = {c.x + a * x - b * y, c.y + b * x + a * y};
        }
        return true;
    }

    // Smooths the fit in two parts: its pose (centre, size, turn), which a moving face changes and
    // which follows quickly, and the points in the face's own frame, which a moving face leaves
    // still and which are smoothed hard. A still face stays as still as with the points smoothed
    // one by one, and a moving one is not held back by that smoothing.
    void publish(double timeMs, bool restart) {
        // The unit is fixed while a face is held: rescaling by a per-frame spread would turn the
        // spread's own noise into jitter.
        const ShapePose pose = poseOf(raw);
        if (restart) smoothUnit = std::max(pose.spread, 1.0);
        const double unit = smoothUnit;
        const double dt = hasTime && timeMs > lastTime ? (timeMs - lastTime) / 1000.0 : FALLBACK_DT;
        const bool smooth = tracking.smoothing > 0.0;
        if (restart || !smooth) {
            for (auto& f : filters) f.reset();
            for (auto& f : poseFilters) f.reset();
            for (auto& f : turnFilters) f.reset();
        }
        if (!smooth || !(pose.spread > 0)) {
            smoothed = raw;
        } else {
            ShapePose p;
            p.centre.x = poseFilters[0].filter(pose.centre.x / unit, dt) * unit;
            p.centre.y = poseFilters[1].filter(pose.centre.y / unit, dt) * unit;
            p.spread = std::exp(poseFilters[2].filter(std::log(pose.spread / unit), dt)) * unit;
            p.angle = poseFilters[3].filter(pose.angle, dt);
            const double cs = std::cos(pose.angle), sn = std::sin(pose.angle);
            const double ps = std::cos(p.angle), pn = std::sin(p.angle);
            for (int i = 0; i < LANDMARK_COUNT; ++i) {
                const double x = raw[i].x - pose.centre.x, y = raw[i].y - pose.centre.y;
                const double u = filters[2 * size_t(i)].filter((cs * x + sn * y) / pose.spread, dt);
                const double v =
                    filters[2 * size_t(i) + 1].filter((-sn * x + cs * y) / pose.spread, dt);
                smoothed[i] = {p.centre.x + (ps * u - pn * v) * p.spread,
                               p.centre.y + (pn * u + ps * v) * p.spread};
            }
        }
        table = remapIbugToLandmarks(smoothed);
        ++counters.rotations;
        // The mesh reads the turn from its own depth (smoothed as the face's turn in the picture
        // is); the 68 points from a generic face fitted to the smoothed points.
        HeadRotation turn;
        if (mesh && estimateMeshHeadRotation(meshFit, turn)) {
            if (smooth) {
                turn = {turnFilters[0].filter(turn.x, dt), turnFilters[1].filter(turn.y, dt),
                        turnFilters[2].filter(turn.z, dt)};
            }
            rotation = turn;
        } else {
            estimateHeadRotation(smoothed, frameWidth, frameHeight, rotation);
        }
    }

    void rebuildFilters() {
        const double strength = std::max(tracking.smoothing, 1e-3);
        filters.assign(size_t(2) * LANDMARK_COUNT,
                       OneEuroFilter(SMOOTH_MIN_CUTOFF / strength, SMOOTH_BETA, SMOOTH_D_CUTOFF));
        poseFilters.assign(4, OneEuroFilter(POSE_MIN_CUTOFF / strength, POSE_BETA, POSE_D_CUTOFF));
        turnFilters.assign(3, OneEuroFilter(POSE_MIN_CUTOFF / strength, POSE_BETA, POSE_D_CUTOFF));
    }

    RectF scanRegion() const {
        if (region.width < 0 || region.height < 0) return frameRect();
        return intersect(region, frameRect());
    }

    // Tile `k` of the small-face search: the region cut across its longer side.
    RectF smallTile(int k) const {
        const RectF r = scanRegion();
        const bool tall = r.height >= r.width;
        const double length = tall ? r.height : r.width;
        const double part =
            std::min(length, (length + (SMALL_TILES - 1) * SMALL_OVERLAP) / SMALL_TILES);
        const double start = SMALL_TILES > 1 ? k * (length - part) / (SMALL_TILES - 1) : 0.0;
        return tall ? RectF{r.x, r.y + start, r.width, part}
                    : RectF{r.x + start, r.y, part, r.height};
    }

    // Takes the points fitted in a detector box as the held face.
    void hold(const RectF& box, const Shape68& fit) {
        raw = fit;
        mouthHeld = false;
        // A face found again soon after it was lost is judged against the face as it was: a
        // mouth still covered (which the mesh's detector finds a face behind) stays held.
        if (hasReference && sinceLost <= RECENT_FRAMES) holdCoveredMouth(raw);
        hasReference = true;
        const ShapePose p = poseOf(raw);
        calibrateOn(box, p);
        confirm(p);
        hasPrevious = false;
        holding = true;
        restartChecks();
    }

    // The detector has just confirmed the face: the periodic checks start over.
    void restartChecks() {
        misses = 0;
        framesSinceCheck = 0;
        checkPending = false;
        prepared.pending = false;
    }

    // Records the held face's proportions and look as the detector has just confirmed them.
    void confirm(const ShapePose& p) {
        // A covered mouth is held from the reference, which keeps it as it was last seen.
        if (!mouthHeld) {
            reference = raw;
            sampleAppearance(greyView(), mouthPose(raw), mouthLook);
        }
        sampleAppearance(greyView(), p, look);
    }

    // Holds the lower face of `fit` where the rest of it puts the confirmed one when the mouth is
    // covered (a hand, a cup): the points would otherwise slide onto the cover and the makeup with
    // them.
    void holdCoveredMouth(Shape68& fit) {
        const Shape68 expected = alignOnUpperFace(reference, fit);
        sampleAppearance(greyView(), mouthPose(expected), mouthSeen);
        const double match = appearanceMatch(mouthSeen, mouthLook);
        mouthHeld = mouthImplausible(fit, expected) || match < MOUTH_MIN_MATCH;
        // A mouth that stays unlike the confirmed one for long is taken as fitted (another face,
        // or the same one changed), and the next confirmation records it.
        heldRun = mouthHeld ? heldRun + 1 : 0;
        if (heldRun > MAX_HELD_FRAMES) mouthHeld = false;
        if (!mouthHeld) return;
        ++counters.heldMouths;
        for (int i = HELD_JAW_FIRST; i <= HELD_JAW_LAST; ++i) fit[i] = expected[i];
        for (int i = 48; i < LANDMARK_COUNT; ++i) fit[i] = expected[i];
    }

    // Scans for a face: the whole region for faces from DETECTION_MIN_FACE, or a tile of it for
    // smaller faces, in the order of SCAN_CYCLE. Holds the most confident allowed hit
    // (the largest hit can be a false one in textured background).
    bool detect() {
        const int turn = scanTurn++;
        const bool recent = sinceLost++ < RECENT_FRAMES;
        const int tile = SCAN_CYCLE[turn % std::size(SCAN_CYCLE)];
        ++counters.scans;
        const bool whole =
            recent ? turn % 2 == 0 || lostBox.width >= 0.9 * DETECTION_MIN_FACE : tile < 0;
        detectedAngle = 0.0;
        if (whole && shortRange) {
            scanShortRange(recent, turn);
        } else if (whole) {
            scan(detector, scanRegion(), std::min(1.0, HOG_WINDOW / DETECTION_MIN_FACE));
        } else if (recent) {
            const double side = RECENT_AREA * lostBox.width;
            scan(smallDetector,
                 intersect(
                     squareAround({lostBox.x + lostBox.width / 2, lostBox.y + lostBox.height / 2},
                                  side),
                     scanRegion()),
                 HOG_WINDOW / SMALL_MIN_FACE);
        } else {
            scan(smallDetector, smallTile(tile), HOG_WINDOW / SMALL_MIN_FACE);
        }
        bool any = false;
        double best = 0.0;
        RectF bestBox;
        for (const auto& [score, box] : found) {
            if (sizeAllowed(box.width) && (!any || score > best)) {
                any = true;
                best = score;
                bestBox = box;
            }
        }
        if (!any) return false;
        lastDetected = bestBox;
        Shape68 fit;
        if (!fitInBox(bestBox, fit, detectedAngle)) return false;
        hold(bestBox, fit);
        scanTurn = 0;
        return true;
    }

    // The short-range detector on one square of the region (the region cut along its longer side
    // into squares of its shorter side): the one nearest a face just lost, else each in turn.
    // The best hit's turn goes to `detectedAngle`.
    void scanShortRange(bool recent, int turn) {
        found.clear();
        const RectF r = scanRegion();
        const double side = std::min(r.width, r.height);
        if (!(side > HOG_WINDOW)) return;
        const bool tall = r.height >= r.width;
        const double length = tall ? r.height : r.width;
        const int count = std::max(1, int(std::ceil(length / side - 1e-9)));
        int k = turn % count;
        if (recent && count > 1) {
            const double c = tall ? lostBox.y + lostBox.height / 2 : lostBox.x + lostBox.width / 2;
            const double start = tall ? r.y : r.x;
            const double at = std::clamp((c - start - side / 2) / (length - side), 0.0, 1.0);
            k = int(std::lround(at * (count - 1)));
        }
        const double offset = count > 1 ? k * (length - side) / (count - 1) : 0.0;
        const RectF square =
            tall ? RectF{r.x, r.y + offset, side, side} : RectF{r.x + offset, r.y, side, side};
        double best = -1;
        for (const auto& hit : shortRange->detect(*frame, square)) {
            found.emplace_back(hit.score, hit.box);
            if (hit.score > best && sizeAllowed(hit.box.width)) {
                best = hit.score;
                detectedAngle =
                    std::atan2(hit.keys[1].y - hit.keys[0].y, hit.keys[1].x - hit.keys[0].x);
            }
        }
    }

    RectF checkCrop(const RectF& box) const {
        const double side = box.width * VERIFY_CROP;
        return squareAround({box.x + box.width / 2, box.y + box.height / 2}, side);
    }

    // `where` as cut() cuts it, but where it runs past the frame edge (a large face, or one partly
    // out of the frame) the edge pixels are repeated to fill it: clipped, the crop of a large face
    // can come out narrower than the detector's window, and the check could never pass.
    bool cutCheck(const RectF& where, double scale, cv::Mat& buffer, cv::Mat& input,
                  cv::Rect& roi) {
        const RectF inside = intersect(where, frameRect());
        if (inside.width >= where.width - 1 && inside.height >= where.height - 1)
            return cut(inside, scale, buffer, input, roi);
        roi = cv::Rect(static_cast<int>(std::floor(where.x)), static_cast<int>(std::floor(where.y)),
                       static_cast<int>(where.width), static_cast<int>(where.height));
        const cv::Rect seen = roi & cv::Rect(0, 0, grey.cols, grey.rows);
        if (seen.width <= 0 || seen.height <= 0) return false;
        cv::copyMakeBorder(grey(seen), padded, seen.y - roi.y, roi.br().y - seen.br().y,
                           seen.x - roi.x, roi.br().x - seen.br().x, cv::BORDER_REPLICATE);
        cv::resize(padded, buffer, cv::Size(), scale, scale,
                   scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
        input = buffer;
        return input.cols >= HOG_WINDOW && input.rows >= HOG_WINDOW;
    }

    // Detector check on a crop around `box`; the overlapping hit, if any, into `hit`.
    bool verify(dlib::frontal_face_detector& d, const RectF& box, RectF& hit) {
        found.clear();
        cv::Mat input;
        cv::Rect roi;
        const double scale = VERIFY_FACE / box.width;
        if (cutCheck(checkCrop(box), scale, small, input, roi)) detectIn(d, input, scale, roi);
        return matchHit(box, hit);
    }

    // The first half of a periodic check: the crop around `box`, cut out of this frame and kept.
    void prepareCheck(const RectF& box) {
        prepared.box = box;
        prepared.scale = VERIFY_FACE / box.width;
        cv::Mat input;
        prepared.usable =
            cutCheck(checkCrop(box), prepared.scale, prepared.image, input, prepared.roi);
        // At scale 1 the cut is a view of this frame, which the next one replaces.
        if (prepared.usable && input.data != prepared.image.data) input.copyTo(prepared.image);
        prepared.pending = true;
    }

    // The second half: `d` on the kept crop, judged against the box it was cut around.
    bool runPreparedCheck(dlib::frontal_face_detector& d, RectF& hit) {
        prepared.pending = false;
        found.clear();
        if (prepared.usable) detectIn(d, prepared.image, prepared.scale, prepared.roi);
        return matchHit(prepared.box, hit);
    }

    // The hit in `found` overlapping `box` most, if it overlaps enough, into `hit`.
    bool matchHit(const RectF& box, RectF& hit) {
        double best = VERIFY_OVERLAP;
        bool any = false;
        for (const auto& [score, r] : found) {
            const double o = overlap(r, box);
            if (o >= best) {
                best = o;
                hit = r;
                any = true;
            }
        }
        if (any) lastDetected = hit;
        return any;
    }

    FitEvidence evidence(const ShapePose& predicted, const Shape68& fit) {
        FitEvidence e;
        e.predicted = predicted;
        e.fitted = poseOf(fit);
        e.distance = shapeDistance(fit, reference);
        sampleAppearance(greyView(), e.fitted, seen);
        e.match = appearanceMatch(seen, look);
        return e;
    }

    RectF boxOf(const ShapePose& p) const {
        return squareAround(boxCentre(calibration, p), calibration.side * p.spread);
    }

    // Where the detector checks the face of pose `p`: the box's centre, at the face's own scale.
    RectF checkBoxOf(const ShapePose& p) const {
        return squareAround(boxCentre(calibration, p), CHECK_SIDE * p.spread);
    }

    // Follows the held face; false when it is lost. `restart` is set when the fit was replaced
    // by a fresh detection, so the smoothing starts again from it.
    bool follow(bool& restart) {
        restart = false;
        const ShapePose current = poseOf(raw);
        const ShapePose predicted = hasPrevious ? predictPose(previousPose, current) : current;
        const RectF box = boxOf(predicted);
        if (!sizeAllowed(box.width)) return false;
        if (area(intersect(box, frameRect())) < MIN_VISIBLE * area(box)) return false;

        Shape68 fit;
        if (!fitAt(predicted, fit)) return false;
        FitEvidence e = evidence(predicted, fit);
        FitVerdict verdict = judgeFit(e);
        const bool refitted = verdict == FitVerdict::Refit;
        if (refitted) {
            // The face is not where it was expected: fit again where the points landed. A second
            // disagreement is a fast face still converging, not a reason to doubt it.
            const ShapePose landed = e.fitted;
            ++counters.refits;
            if (!fitAt(landed, fit)) return false;
            e = evidence(landed, fit);
            verdict = judgeFit(e);
        }
        if (verdict == FitVerdict::Unsure) {
            // The fit may have collapsed or slid off the face: only the detector can tell, and
            // a face it cannot find here is gone.
            RectF hit;
            ++counters.unsureChecks;
            if (!verify(checker, checkBoxOf(predicted), hit) || !sizeAllowed(hit.width))
                return false;
            if (!fitInBox(hit, fit)) return false;
            holdCoveredMouth(fit);
            const ShapePose p = poseOf(fit);
            calibrateOn(hit, p);
            raw = fit;
            confirm(p);
            hasPrevious = false;
            restartChecks();
            restart = true;
            return true;
        }
        holdCoveredMouth(fit);
        previousPose = current;
        hasPrevious = true;
        raw = fit;
        // A frame that has fitted twice leaves the periodic check to a later one (at most
        // VERIFY_DELAY frames later), so that no frame pays for both.
        ++framesSinceCheck;
        if (checkPending && (!refitted || framesSinceCheck >= VERIFY_DELAY)) {
            checkPending = false;
            ++counters.secondChecks;
            RectF hit;
            if (verify(checkerRest, checkBoxOf(e.fitted), hit)) {
                misses = 0;
                confirm(e.fitted);
            } else if (++misses >= VERIFY_MISSES) {
                return false;
            }
        } else if (prepared.pending &&
                   (!refitted || framesSinceCheck >= VERIFY_PERIOD + VERIFY_DELAY)) {
            // The crop was cut out on the frame before, so the scan keeps the check's schedule.
            framesSinceCheck = 0;
            ++counters.checks;
            RectF hit;
            if (runPreparedCheck(checkerFirst, hit)) {
                misses = 0;
                confirm(e.fitted);
            } else {
                checkPending = true;
            }
        } else if (!checkPending && !prepared.pending && framesSinceCheck >= VERIFY_PERIOD - 1 &&
                   (!refitted || framesSinceCheck >= VERIFY_PERIOD - 1 + VERIFY_DELAY)) {
            prepareCheck(checkBoxOf(e.fitted));
        }
        return true;
    }

    TrackerState step(const TrackerImage& f, double timeMs) {
        if (!ready()) return TrackerState::NotReady;
        if (!f.pixels || f.width <= 0 || f.height <= 0 ||
            f.stride < f.width * (f.format == TrackerImage::Format::Argb32 ? 4 : 1)) {
            drop();
            return TrackerState::FaceDetection;
        }
        if (f.width != frameWidth || f.height != frameHeight) {
            drop();
            frameWidth = f.width;
            frameHeight = f.height;
        }
        toGrey(f);
        frame = &f;
        bool restart = false;
        if (holding && follow(restart)) {
            publish(timeMs, restart);
            return TrackerState::Tracking;
        }
        drop();
        if (detect()) {
            publish(timeMs, true);
            return TrackerState::TrackingStart;
        }
        return TrackerState::FaceDetection;
    }

    // Lets the held face go; the next scan is a whole one, where a face just lost is likeliest.
    void drop() {
        if (holding) {
            sinceLost = 0;
            lostBox = boxOf(poseOf(raw));
            scanTurn = 0;
        }
        holding = false;
        hasPrevious = false;
    }
};

const char* landmarkBackendName(LandmarkBackend backend) {
    return backend == LandmarkBackend::Mesh ? "mesh" : "dlib68";
}

bool parseLandmarkBackend(const std::string& name, LandmarkBackend& out) {
    for (const LandmarkBackend b : {LandmarkBackend::Mesh, LandmarkBackend::Dlib68}) {
        if (name == landmarkBackendName(b)) {
            out = b;
            return true;
        }
    }
    return false;
}

FaceTracker::FaceTracker(const std::string& predictorPath)
    : FaceTracker(LandmarkBackend::Dlib68, predictorPath) {}

FaceTracker::FaceTracker(LandmarkBackend backend, const std::string& modelPath)
    : _impl(std::make_unique<Impl>()) {
    std::string predictor = FaceModels::DEFAULT_PREDICTOR_PATH;
    if (backend == LandmarkBackend::Mesh) {
        const std::string folder = modelPath.empty() ? FaceMesh::defaultFolder() : modelPath;
        auto mesh = FaceMesh::load(folder);
        auto finder = ShortRangeDetector::load(folder);
        if (mesh && finder) {
            _impl->mesh = std::move(*mesh);
            _impl->shortRange = std::move(*finder);
        } else {
            _impl->error =
                (mesh ? finder.error() : mesh.error()) + "; falling back to the 68-point predictor";
        }
    } else {
        predictor = modelPath;
    }
    // The detector's checks and the fallback share the predictor's loading; the mesh backend
    // needs no predictor, and a mesh tracker is ready without one.
    if (!_impl->mesh) {
        if (auto loaded = FaceModels::load(predictor)) {
            _impl->models = *loaded;
        } else {
            _impl->error =
                _impl->error.empty() ? loaded.error() : _impl->error + ": " + loaded.error();
        }
    }
    if (!_impl->ready()) _impl->state = TrackerState::NotReady;
    _impl->rebuildFilters();
}

FaceTracker::~FaceTracker() = default;

bool FaceTracker::ready() const { return _impl->ready(); }
LandmarkBackend FaceTracker::backend() const {
    return _impl->mesh ? LandmarkBackend::Mesh : LandmarkBackend::Dlib68;
}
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
    ++_impl->counters.frames;
    _impl->state = _impl->step(frame, timeMs);
    _impl->lastTime = timeMs;
    _impl->hasTime = true;
    return _impl->state;
}

void FaceTracker::reset() {
    _impl->drop();
    if (_impl->ready()) _impl->state = TrackerState::FaceDetection;
}

TrackerState FaceTracker::state() const { return _impl->state; }
const RectF& FaceTracker::lastDetectedFace() const { return _impl->lastDetected; }
const Shape68& FaceTracker::landmarks() const { return _impl->table; }
const Shape68& FaceTracker::ibugLandmarks() const { return _impl->smoothed; }
const HeadRotation& FaceTracker::rotation() const { return _impl->rotation; }
bool FaceTracker::mouthHeld() const {
    const bool held =
        _impl->state == TrackerState::TrackingStart || _impl->state == TrackerState::Tracking;
    return held && _impl->mouthHeld;
}
const Mesh468* FaceTracker::mesh() const {
    const bool held =
        _impl->state == TrackerState::TrackingStart || _impl->state == TrackerState::Tracking;
    return _impl->mesh && held ? &_impl->meshFit : nullptr;
}
const TrackerCounters& FaceTracker::counters() const { return _impl->counters; }
void FaceTracker::clearCounters() { _impl->counters = {}; }

} // namespace veluna
