#include "platform/face/ShortRangeDetector.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/face/FaceTracker.h"
#include "platform/face/Network.h"

namespace veluna {

namespace {

// The anchor layout the network was trained on: a grid of cells per stride over the input, with
// ANCHORS_8 anchors a cell on the 8-pixel grid and ANCHORS_16 on the 16-pixel one, each centred
// on its cell; the network's box offsets and sizes are in input pixels.
constexpr int INPUT = 128;
constexpr int ANCHORS_8 = 2;
constexpr int ANCHORS_16 = 6;
constexpr int VALUES = 16; // box centre, size, six key points
constexpr int KEYS = 6;
// Hits overlapping by more than MERGE_OVERLAP (intersection over union) are one face.
constexpr double MERGE_OVERLAP = 0.3;
// Logits beyond this are clipped before the score is taken, as in training.
constexpr double LOGIT_CLIP = 100.0;

Unexpected fail(const std::string& why) { return Unexpected("face detector: " + why); }

double overlap(const RectF& a, const RectF& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width);
    const double y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return 0.0;
    const double i = (x1 - x0) * (y1 - y0);
    return i / (a.width * a.height + b.width * b.height - i);
}

} // namespace

ShortRangeDetector::~ShortRangeDetector() = default;

Expected<std::unique_ptr<ShortRangeDetector>> ShortRangeDetector::load(const std::string& folder) {
    auto net = Network::load(folder + "/" + DETECTOR_FILE);
    if (!net) return fail(net.error());
    const auto& in = (*net)->inputShape();
    if (in != std::vector<int>{1, INPUT, INPUT, 3})
        return fail("the model's input is not 128 x 128");
    std::unique_ptr<ShortRangeDetector> d(new ShortRangeDetector());
    for (const auto& [stride, count] : {std::pair{8, ANCHORS_8}, std::pair{16, ANCHORS_16}}) {
        const int cells = INPUT / stride;
        for (int y = 0; y < cells; ++y) {
            for (int x = 0; x < cells; ++x)
                for (int k = 0; k < count; ++k)
                    d->_anchors.push_back({(x + 0.5) / cells, (y + 0.5) / cells});
        }
    }
    const size_t n = d->_anchors.size();
    if ((*net)->outputCount() != 2 || (*net)->output(0).size() != n * VALUES ||
        (*net)->output(1).size() != n)
        return fail("the model's outputs are not 896 boxes and scores");
    d->_net = std::move(*net);
    return d;
}

const std::vector<ShortRangeDetector::Hit>& ShortRangeDetector::detect(const TrackerImage& frame,
                                                                       const RectF& where) {
    _hits.clear();
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || !(where.width > 1.0))
        return _hits;
    const bool colour = frame.format == TrackerImage::Format::Argb32;
    const cv::Mat view(frame.height, frame.width, colour ? CV_8UC4 : CV_8UC1,
                       const_cast<unsigned char*>(frame.pixels), size_t(frame.stride));
    const double k = INPUT / where.width;
    const cv::Matx23d toInput(k, 0, -where.x * k + 0.5 * k - 0.5, 0, k,
                              -where.y * k + 0.5 * k - 0.5);
    _patch.resize(size_t(INPUT) * INPUT * (colour ? 4 : 1));
    cv::Mat patch(INPUT, INPUT, colour ? CV_8UC4 : CV_8UC1, _patch.data());
    cv::warpAffine(view, patch, toInput, patch.size(), k < 1 ? cv::INTER_AREA : cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    float* in = _net->input();
    for (int y = 0; y < INPUT; ++y) {
        const unsigned char* row = patch.ptr<unsigned char>(y);
        for (int x = 0; x < INPUT; ++x, in += 3) {
            if (colour) {
                const unsigned char* p = row + 4 * size_t(x); // B, G, R, A
                in[0] = p[2] / 127.5f - 1.0f;
                in[1] = p[1] / 127.5f - 1.0f;
                in[2] = p[0] / 127.5f - 1.0f;
            } else {
                in[0] = in[1] = in[2] = row[x] / 127.5f - 1.0f;
            }
        }
    }
    if (!_net->run()) return _hits;

    const std::vector<float>& r = _net->output(0);
    const std::vector<float>& s = _net->output(1);
    _candidates.clear();
    auto toFrame = [&](double u, double v) {
        return PointF{where.x + u * where.width, where.y + v * where.width};
    };
    for (size_t a = 0; a < _anchors.size(); ++a) {
        const double logit = std::clamp(double(s[a]), -LOGIT_CLIP, LOGIT_CLIP);
        const double score = 1.0 / (1.0 + std::exp(-logit));
        if (score < MIN_SCORE) continue;
        const float* v = &r[a * VALUES];
        const PointF c = toFrame(v[0] / INPUT + _anchors[a].x, v[1] / INPUT + _anchors[a].y);
        const double w = v[2] / INPUT * where.width, h = v[3] / INPUT * where.width;
        if (!(w > 0) || !(h > 0)) continue;
        Hit hit;
        hit.box = {c.x - w / 2, c.y - h / 2, w, h};
        for (int j = 0; j < KEYS; ++j) {
            hit.keys[size_t(j)] =
                toFrame(v[4 + 2 * j] / INPUT + _anchors[a].x, v[5 + 2 * j] / INPUT + _anchors[a].y);
        }
        hit.score = score;
        _candidates.push_back(hit);
    }
    // Overlapping hits merged into their score-weighted mean, the most confident first.
    std::sort(_candidates.begin(), _candidates.end(),
              [](const Hit& a, const Hit& b) { return a.score > b.score; });
    std::vector<bool> used(_candidates.size(), false);
    for (size_t i = 0; i < _candidates.size(); ++i) {
        if (used[i]) continue;
        Hit merged{};
        double total = 0;
        for (size_t j = i; j < _candidates.size(); ++j) {
            if (used[j] || overlap(_candidates[i].box, _candidates[j].box) < MERGE_OVERLAP)
                continue;
            used[j] = true;
            const Hit& h = _candidates[j];
            const double wgt = h.score;
            total += wgt;
            merged.box.x += wgt * h.box.x;
            merged.box.y += wgt * h.box.y;
            merged.box.width += wgt * h.box.width;
            merged.box.height += wgt * h.box.height;
            for (int k2 = 0; k2 < KEYS; ++k2) {
                merged.keys[size_t(k2)].x += wgt * h.keys[size_t(k2)].x;
                merged.keys[size_t(k2)].y += wgt * h.keys[size_t(k2)].y;
            }
        }
        merged.box = {merged.box.x / total, merged.box.y / total, merged.box.width / total,
                      merged.box.height / total};
        for (auto& p : merged.keys) p = {p.x / total, p.y / total};
        merged.score = _candidates[i].score;
        _hits.push_back(merged);
    }
    return _hits;
}

} // namespace veluna
