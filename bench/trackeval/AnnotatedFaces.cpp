#include "AnnotatedFaces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <regex>
#include <sstream>

#include "platform/face/FaceModels.h"
#include "platform/face/MeshLandmarks.h"

namespace veluna::eval {

namespace {

constexpr double FRAME_MS = 1000.0 / 30.0;
constexpr double EYE_DISTANCE = 75.0; // tracker pixels between the eye centres, as the videos
constexpr double CROP_GROWTH = 2.0;   // the crop's side over the annotated box's
constexpr double EDGE_SIGMA = 6.0;    // the crop's soft edge, tracker pixels
constexpr int STILL_FRAMES = 30;
constexpr int BLEND = 4;                                                    // vertices per point
constexpr std::array<double, 6> PULLS = {0.0, 0.003, 0.01, 0.03, 0.1, 1.0}; // tried by LOO

struct Face {
    std::string image;
    cv::Rect box;
    Shape68 points;
};

std::map<std::string, std::string> attributes(const std::string& tag) {
    static const std::regex attr(R"re((\w+)\s*=\s*['"]([^'"]*)['"])re");
    std::map<std::string, std::string> out;
    for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attr); it != std::sregex_iterator();
         ++it)
        out[(*it)[1].str()] = (*it)[2].str();
    return out;
}

bool number(const std::map<std::string, std::string>& a, const char* key, double& out) {
    const auto it = a.find(key);
    if (it == a.end()) return false;
    char* end = nullptr;
    out = std::strtod(it->second.c_str(), &end);
    return end != it->second.c_str() && *end == 0 && std::isfinite(out);
}

// The faces of `path` with all 68 points; an empty list and a message for an unreadable file.
std::vector<Face> readFaces(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    static const std::regex tag(R"re(<(image|box|part)\b[^>]*>)re");
    std::vector<Face> faces;
    std::string image;
    std::optional<Face> open;
    std::array<bool, LANDMARK_COUNT> seen{};
    const auto close = [&] {
        if (open && std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }))
            faces.push_back(*open);
        open.reset();
        seen.fill(false);
    };
    for (auto it = std::sregex_iterator(s.begin(), s.end(), tag); it != std::sregex_iterator();
         ++it) {
        const std::string kind = (*it)[1].str();
        const auto a = attributes((*it)[0].str());
        if (kind == "image") {
            close();
            const auto f = a.find("file");
            image = f == a.end() ? "" : folder + f->second;
        } else if (kind == "box") {
            close();
            double top = 0, left = 0, width = 0, height = 0;
            if (image.empty() || !number(a, "top", top) || !number(a, "left", left) ||
                !number(a, "width", width) || !number(a, "height", height) || width < 4 ||
                height < 4)
                continue;
            open = Face{image, cv::Rect(int(left), int(top), int(width), int(height)), {}};
        } else if (open) {
            double x = 0, y = 0, name = -1;
            if (!number(a, "name", name) || !number(a, "x", x) || !number(a, "y", y)) continue;
            const int i = int(name);
            if (i < 0 || i >= LANDMARK_COUNT || double(i) != name) continue;
            open->points[size_t(i)] = {x, y};
            seen[size_t(i)] = true;
        }
    }
    close();
    if (faces.empty()) error = "no face with 68 points in " + path;
    return faces;
}

PointF eyeCentre(const Shape68& s, int first) {
    PointF c;
    for (int i = first; i < first + 6; ++i) c.x += s[size_t(i)].x / 6, c.y += s[size_t(i)].y / 6;
    return c;
}

double eyeDistance(const Shape68& s) {
    const PointF a = eyeCentre(s, 36), b = eyeCentre(s, 42);
    return std::hypot(a.x - b.x, a.y - b.y);
}

double cornerDistance(const Shape68& s) { return std::hypot(s[36].x - s[45].x, s[36].y - s[45].y); }

double meanDistance(const Shape68& got, const Shape68& truth) {
    double sum = 0;
    for (size_t i = 0; i < size_t(LANDMARK_COUNT); ++i)
        sum += std::hypot(got[i].x - truth[i].x, got[i].y - truth[i].y);
    return sum / LANDMARK_COUNT;
}

// The face's crop laid on the scene as the tracker frame; `truth` the annotation moved with it.
cv::Mat frameOf(const Face& f, const cv::Mat& picture, const cv::Mat& scene, Shape68& truth) {
    const double k = EYE_DISTANCE / eyeDistance(f.points);
    PointF c;
    for (const auto& p : f.points) c.x += p.x / LANDMARK_COUNT, c.y += p.y / LANDMARK_COUNT;
    const int w = scene.cols, h = scene.rows;
    const cv::Matx23d m(k, 0, w / 2.0 - k * c.x, 0, k, 0.42 * h - k * c.y);
    for (size_t i = 0; i < size_t(LANDMARK_COUNT); ++i) {
        const PointF& p = f.points[i];
        truth[i] = {m(0, 0) * p.x + m(0, 2), m(1, 1) * p.y + m(1, 2)};
    }
    const double side = CROP_GROWTH * std::max(f.box.width, f.box.height);
    const double bx = f.box.x + f.box.width / 2.0, by = f.box.y + f.box.height / 2.0;
    const cv::Rect crop = cv::Rect(int(bx - side / 2), int(by - side / 2), int(side), int(side)) &
                          cv::Rect(0, 0, picture.cols, picture.rows);
    cv::Mat mask(picture.rows, picture.cols, CV_32F, cv::Scalar(0));
    mask(crop).setTo(1.0);
    cv::Mat face, weight;
    cv::warpAffine(picture, face, m, cv::Size(w, h), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    cv::warpAffine(mask, weight, m, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::GaussianBlur(weight, weight, cv::Size(), EDGE_SIGMA);
    cv::Mat out = scene.clone();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float a = weight.at<float>(y, x);
            const cv::Vec4b fp = face.at<cv::Vec4b>(y, x);
            cv::Vec4b& o = out.at<cv::Vec4b>(y, x);
            for (int ch = 0; ch < 3; ++ch)
                o[ch] = cv::saturate_cast<uchar>(a * fp[ch] + (1 - a) * o[ch]);
        }
    }
    return out;
}

struct Result {
    bool tracked = false;
    Shape68 points{};
    Mesh468 mesh{};
    bool hasMesh = false;
    HeadRotation rotation{};
};

Result track(LandmarkBackend b, const cv::Mat& frame) {
    FaceTracker t(b, b == LandmarkBackend::Mesh ? "" : FaceModels::DEFAULT_PREDICTOR_PATH);
    Result r;
    const TrackerImage img{frame.data, frame.cols, frame.rows, int(frame.step),
                           TrackerImage::Format::Argb32};
    double time = 0;
    for (int i = 0; i < STILL_FRAMES; ++i, time += FRAME_MS) t.update(img, time);
    r.tracked = t.state() == TrackerState::Tracking || t.state() == TrackerState::TrackingStart;
    if (!r.tracked) return r;
    r.points = t.ibugLandmarks();
    r.rotation = t.rotation();
    if (const Mesh468* m = t.mesh()) r.mesh = *m, r.hasMesh = true;
    return r;
}

struct Blend {
    std::array<int, BLEND> vertex{};
    std::array<double, BLEND> weight{};
};
using Mapping = std::array<Blend, LANDMARK_COUNT>;

Shape68 mapped(const Mapping& m, const Mesh468& mesh) {
    Shape68 s;
    for (size_t i = 0; i < size_t(LANDMARK_COUNT); ++i) {
        PointF p;
        for (size_t k = 0; k < size_t(BLEND); ++k) {
            const MeshPoint& v = mesh[size_t(m[i].vertex[k])];
            p.x += m[i].weight[k] * v.x;
            p.y += m[i].weight[k] * v.y;
        }
        s[i] = p;
    }
    return s;
}

struct Pair {
    Mesh468 mesh;
    Shape68 truth;
};

// The weights of point `i` over `vertex` on `pairs` (all but `skip`): least squares in units of
// each face's eye distance, summing to one and none negative (a blend inside the vertices, which
// never magnifies the network's own noise), pulled toward the first vertex by `pull`. A negative
// weight drops its vertex and the rest are solved again.
std::array<double, BLEND> solveWeights(const std::vector<Pair>& pairs, size_t i,
                                       const std::array<int, BLEND>& vertex, double pull,
                                       size_t skip) {
    std::array<bool, BLEND> used{};
    used.fill(true);
    std::array<double, BLEND> w{};
    for (int round = 0; round < BLEND; ++round) {
        cv::Mat kkt(BLEND + 1, BLEND + 1, CV_64F, cv::Scalar(0));
        cv::Mat rhs(BLEND + 1, 1, CV_64F, cv::Scalar(0));
        double n = 0;
        for (size_t f = 0; f < pairs.size(); ++f) {
            if (f == skip) continue;
            n += 1;
            const double s = 1.0 / std::pow(eyeDistance(pairs[f].truth), 2);
            for (int a = 0; a < BLEND; ++a) {
                if (!used[size_t(a)]) continue;
                const MeshPoint& va = pairs[f].mesh[size_t(vertex[size_t(a)])];
                for (int c = 0; c < BLEND; ++c) {
                    if (!used[size_t(c)]) continue;
                    const MeshPoint& vc = pairs[f].mesh[size_t(vertex[size_t(c)])];
                    kkt.at<double>(a, c) += 2 * s * (va.x * vc.x + va.y * vc.y);
                }
                rhs.at<double>(a) +=
                    2 * s * (va.x * pairs[f].truth[i].x + va.y * pairs[f].truth[i].y);
            }
        }
        for (int a = 0; a < BLEND; ++a) {
            if (!used[size_t(a)]) {
                kkt.at<double>(a, a) = 1; // the weight pinned to zero
                continue;
            }
            kkt.at<double>(a, a) += 2 * pull * n;
            kkt.at<double>(a, BLEND) = kkt.at<double>(BLEND, a) = 1;
        }
        if (used[0]) rhs.at<double>(0) += 2 * pull * n;
        rhs.at<double>(BLEND) = 1;
        cv::Mat x;
        w.fill(0);
        if (!cv::solve(kkt, rhs, x, cv::DECOMP_SVD)) {
            w[0] = 1;
            return w;
        }
        int worst = -1;
        for (int a = 0; a < BLEND; ++a) {
            w[size_t(a)] = used[size_t(a)] ? x.at<double>(a) : 0.0;
            if (w[size_t(a)] < 0 && (worst < 0 || w[size_t(a)] < w[size_t(worst)])) worst = a;
        }
        if (worst < 0) return w;
        used[size_t(worst)] = false;
    }
    w.fill(0);
    w[0] = 1;
    return w;
}

double pointError(const std::vector<Pair>& pairs, size_t f, size_t i,
                  const std::array<int, BLEND>& vertex, const std::array<double, BLEND>& w) {
    PointF p;
    for (size_t k = 0; k < size_t(BLEND); ++k) {
        p.x += w[k] * pairs[f].mesh[size_t(vertex[k])].x;
        p.y += w[k] * pairs[f].mesh[size_t(vertex[k])].y;
    }
    return std::hypot(p.x - pairs[f].truth[i].x, p.y - pairs[f].truth[i].y) /
           eyeDistance(pairs[f].truth);
}

Mapping fitBlends(const std::vector<Pair>& pairs) {
    // The candidates: the current vertex first, then the vertices nearest to the point in the
    // faces' own frame (eye centres at (-0.5, 0) and (0.5, 0)), averaged over the faces.
    std::vector<std::array<PointF, MESH_POINTS>> meshes(pairs.size());
    std::vector<Shape68> truths(pairs.size());
    for (size_t f = 0; f < pairs.size(); ++f) {
        const PointF l = eyeCentre(pairs[f].truth, 36), r = eyeCentre(pairs[f].truth, 42);
        const PointF mid{(l.x + r.x) / 2, (l.y + r.y) / 2};
        const double d = std::hypot(r.x - l.x, r.y - l.y);
        const double cs = (r.x - l.x) / d, sn = (r.y - l.y) / d;
        const auto norm = [&](double x, double y) {
            x -= mid.x, y -= mid.y;
            return PointF{(cs * x + sn * y) / d, (-sn * x + cs * y) / d};
        };
        for (size_t v = 0; v < size_t(MESH_POINTS); ++v)
            meshes[f][v] = norm(pairs[f].mesh[v].x, pairs[f].mesh[v].y);
        for (size_t i = 0; i < size_t(LANDMARK_COUNT); ++i)
            truths[f][i] = norm(pairs[f].truth[i].x, pairs[f].truth[i].y);
    }
    Mapping out;
    const auto& current = meshIbugBlends();
    for (size_t i = 0; i < size_t(LANDMARK_COUNT); ++i) {
        PointF t;
        for (const auto& s : truths) t.x += s[i].x, t.y += s[i].y;
        t.x /= double(pairs.size()), t.y /= double(pairs.size());
        std::vector<std::pair<double, int>> near;
        for (int v = 0; v < MESH_POINTS; ++v) {
            if (v == current[i][0].vertex) continue;
            PointF m;
            for (const auto& s : meshes) m.x += s[size_t(v)].x, m.y += s[size_t(v)].y;
            m.x /= double(pairs.size()), m.y /= double(pairs.size());
            near.emplace_back(std::hypot(m.x - t.x, m.y - t.y), v);
        }
        std::sort(near.begin(), near.end());
        Blend b;
        b.vertex[0] = current[i][0].vertex;
        for (size_t k = 1; k < size_t(BLEND); ++k) b.vertex[k] = near[k - 1].second;
        // The pull that predicts each left-out face best.
        double best = 1e30, bestPull = PULLS.back();
        for (const double pull : PULLS) {
            double e = 0;
            for (size_t f = 0; f < pairs.size(); ++f)
                e += pointError(pairs, f, i, b.vertex, solveWeights(pairs, i, b.vertex, pull, f));
            if (e < best) best = e, bestPull = pull;
        }
        b.weight = solveWeights(pairs, i, b.vertex, bestPull, pairs.size());
        out[i] = b;
    }
    return out;
}

void printMapping(const Mapping& m) {
    std::printf("mapping (vertex, weight) x %d per iBUG point:\n", BLEND);
    for (size_t i = 0; i < size_t(LANDMARK_COUNT); ++i) {
        std::printf("    {{");
        for (size_t k = 0; k < size_t(BLEND); ++k)
            std::printf("%s{%d, %.4f}", k ? ", " : "", m[i].vertex[k], m[i].weight[k]);
        std::printf("}}, // %zu\n", i);
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? NAN : s / double(v.size());
}

} // namespace

int runAnnotatedFaces(const std::vector<std::string>& files, int w, int h, const cv::Mat& scene,
                      const std::vector<LandmarkBackend>& backends, bool fitMapping) {
    struct Set {
        std::string name;
        std::vector<Face> faces;
        std::vector<Shape68> truths;
        std::vector<std::vector<Result>> results; // per backend, per face
    };
    for (const LandmarkBackend b : backends) {
        const FaceTracker t(b,
                            b == LandmarkBackend::Mesh ? "" : FaceModels::DEFAULT_PREDICTOR_PATH);
        if (t.backend() != b || !t.ready()) {
            std::fprintf(stderr, "%s: %s\n", landmarkBackendName(b), t.error().c_str());
            return 1;
        }
    }
    std::vector<Set> sets;
    std::map<std::string, cv::Mat> pictures;
    for (const auto& file : files) {
        std::string error;
        Set s{file, readFaces(file, error), {}, {}};
        if (s.faces.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        s.results.resize(backends.size());
        for (const Face& f : s.faces) {
            auto& pic = pictures[f.image];
            if (pic.empty()) {
                const cv::Mat bgr = cv::imread(f.image, cv::IMREAD_COLOR);
                if (bgr.empty()) {
                    std::fprintf(stderr, "cannot read %s\n", f.image.c_str());
                    return 1;
                }
                cv::cvtColor(bgr, pic, cv::COLOR_BGR2BGRA);
            }
            Shape68 truth;
            const cv::Mat frame = frameOf(f, pic, scene, truth);
            if (const char* dump = std::getenv("VELUNA_EVAL_DUMP")) {
                cv::Mat bgr;
                cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
                cv::imwrite(std::string(dump) + "/face" + std::to_string(s.truths.size()) + "_" +
                                std::to_string(sets.size()) + ".png",
                            bgr);
            }
            s.truths.push_back(truth);
            for (size_t b = 0; b < backends.size(); ++b)
                s.results[b].push_back(track(backends[b], frame));
        }
        sets.push_back(std::move(s));
    }
    std::optional<Mapping> fitted;
    if (fitMapping) {
        std::vector<Pair> pairs;
        for (size_t b = 0; b < backends.size(); ++b) {
            for (size_t f = 0; f < sets[0].faces.size(); ++f) {
                const Result& r = sets[0].results[b][f];
                if (r.hasMesh) pairs.push_back({r.mesh, sets[0].truths[f]});
            }
        }
        if (pairs.size() < 4) {
            std::fprintf(stderr, "too few mesh fits to fit a mapping (%zu)\n", pairs.size());
        } else {
            fitted = fitBlends(pairs);
            printMapping(*fitted);
        }
    }
    std::printf("frame %dx%d, eye centres %.0f px apart, crop %.1f x the box, cubic upscale\n", w,
                h, EYE_DISTANCE, CROP_GROWTH);
    const auto report = [&](const char* who, const std::vector<const Set*>& which, size_t b,
                            bool blend) {
        std::vector<double> centres, corners;
        // Jaw, brows, nose, eyes, mouth: mean point distance over the eye-centre distance.
        constexpr std::array<int, 6> parts = {0, 17, 27, 36, 48, LANDMARK_COUNT};
        std::array<double, 5> region{};
        int missed = 0, total = 0;
        for (const Set* s : which) {
            for (size_t f = 0; f < s->faces.size(); ++f) {
                ++total;
                const Result& r = s->results[b][f];
                if (!r.tracked || (blend && !r.hasMesh)) {
                    ++missed;
                    continue;
                }
                const Shape68 got = blend ? mapped(*fitted, r.mesh) : r.points;
                const double d = meanDistance(got, s->truths[f]);
                centres.push_back(100.0 * d / eyeDistance(s->truths[f]));
                for (size_t k = 0; k + 1 < parts.size(); ++k) {
                    double sum = 0;
                    for (int i = parts[k]; i < parts[k + 1]; ++i) {
                        const PointF &a = got[size_t(i)], &t = s->truths[f][size_t(i)];
                        sum += std::hypot(a.x - t.x, a.y - t.y);
                    }
                    region[k] +=
                        100.0 * sum / (parts[k + 1] - parts[k]) / eyeDistance(s->truths[f]);
                }
                corners.push_back(100.0 * d / cornerDistance(s->truths[f]));
            }
        }
        std::printf("  %-14s NME eye centres mean %5.2f %% median %5.2f %%  outer corners mean "
                    "%5.2f %% median %5.2f %%  missed %d/%d\n",
                    who, mean(centres), median(centres), mean(corners), median(corners), missed,
                    total);
        const double n = std::max<double>(1.0, double(centres.size()));
        std::printf("  %-14s jaw %5.2f  brows %5.2f  nose %5.2f  eyes %5.2f  mouth %5.2f %%\n", "",
                    region[0] / n, region[1] / n, region[2] / n, region[3] / n, region[4] / n);
    };
    std::vector<const Set*> all;
    for (const auto& s : sets) all.push_back(&s);
    // VELUNA_EVAL_TRACE set: each face's error and head turn (yaw, degrees) per backend.
    if (std::getenv("VELUNA_EVAL_TRACE")) {
        for (const Set* s : all) {
            for (size_t f = 0; f < s->faces.size(); ++f) {
                std::printf("  %s",
                            s->faces[f].image.substr(s->faces[f].image.rfind('/') + 1).c_str());
                for (size_t b = 0; b < backends.size(); ++b) {
                    const Result& r = s->results[b][f];
                    if (!r.tracked) {
                        std::printf("  %s lost", landmarkBackendName(backends[b]));
                        continue;
                    }
                    std::printf("  %s %5.2f %% yaw %5.1f", landmarkBackendName(backends[b]),
                                100.0 * meanDistance(r.points, s->truths[f]) /
                                    eyeDistance(s->truths[f]),
                                r.rotation.y * 180 / M_PI);
                }
                std::printf("\n");
            }
        }
    }
    // The head rotation each backend reads on the same faces (degrees), and how far they agree.
    if (backends.size() == 2) {
        double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
        int n = 0, sameYawSign = 0, turned = 0;
        for (const Set* s : all) {
            for (size_t f = 0; f < s->faces.size(); ++f) {
                const Result &a = s->results[0][f], &b = s->results[1][f];
                if (!a.tracked || !b.tracked) continue;
                const double da[3] = {a.rotation.x, a.rotation.y, a.rotation.z};
                const double db[3] = {b.rotation.x, b.rotation.y, b.rotation.z};
                for (int k = 0; k < 3; ++k) {
                    const double d = (db[k] - da[k]) * 180 / M_PI;
                    sum[k] += d;
                    sq[k] += d * d;
                }
                if (std::fabs(a.rotation.y) > 10 * M_PI / 180) {
                    ++turned;
                    sameYawSign += (a.rotation.y > 0) == (b.rotation.y > 0);
                }
                ++n;
            }
        }
        if (n > 0) {
            std::printf("head rotation, %s minus %s over %d faces (deg): pitch mean %.1f rms %.1f, "
                        "yaw mean %.1f rms %.1f, roll mean %.1f rms %.1f; yaw past 10 deg: same "
                        "sign %d of %d\n",
                        landmarkBackendName(backends[1]), landmarkBackendName(backends[0]), n,
                        sum[0] / n, std::sqrt(sq[0] / n), sum[1] / n, std::sqrt(sq[1] / n),
                        sum[2] / n, std::sqrt(sq[2] / n), sameYawSign, turned);
        }
    }
    for (size_t i = 0; i <= sets.size(); ++i) {
        const bool whole = i == sets.size();
        if (whole && sets.size() < 2) break;
        const std::vector<const Set*> which = whole ? all : std::vector<const Set*>{&sets[i]};
        std::printf("%s\n", whole ? "all files" : sets[i].name.c_str());
        for (size_t b = 0; b < backends.size(); ++b) {
            report(landmarkBackendName(backends[b]), which, b, false);
            if (fitted && backends[b] == LandmarkBackend::Mesh)
                report("mesh (fitted)", which, b, true);
        }
    }
    return 0;
}

} // namespace veluna::eval
