#include "platform/face/LandmarkModel.h"

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace veluna {

namespace {

// Coordinates are interleaved: point i has x at 2 * i and y at 2 * i + 1, in the mean shape, the
// leaves and the running shape alike.
constexpr int COORDS = 2 * LANDMARK_COUNT;
// Bounds on what a file may declare before anything is sized from it (the trained model has 15
// cascades of 500 trees of depth 4 and 500 features each).
constexpr unsigned long MAX_CASCADES = 64;
constexpr unsigned long MAX_TREES = 4096;
// Feature and anchor numbers are stored as uint16_t, so this is the largest value that survives
// the narrowing.
constexpr unsigned long MAX_FEATURES = 65535;
// A full tree of depth 8 has 255 splits.
constexpr unsigned long MAX_SPLITS = 255;
// How many trees ahead the sum asks for a leaf vector.
constexpr int PREFETCH = 4;

Unexpected fail(const std::string& why) { return Unexpected("landmark model: " + why); }

// The size of a large memory page.
constexpr size_t LARGE_PAGE = size_t(2) << 20;

} // namespace

// The memory comes from aligned_alloc, so it goes back through free, which accepts null for a
// store that was never filled.
LandmarkModel::LeafStore::~LeafStore() { std::free(_data); }

// Drops any earlier contents and leaves the store empty. The capacity is set only once memory is
// held, so after a failure push_back refuses values instead of writing through null.
bool LandmarkModel::LeafStore::allocate(size_t count) {
    std::free(_data);
    _data = nullptr;
    _size = _capacity = 0;
    // aligned_alloc wants a size that is a multiple of the alignment, so the bytes are rounded up:
    // 15 * 500 * 16 leaves of 136 steps take 32,640,000 bytes, which becomes 16 pages of 2 MiB. A
    // count of 0 still gets one page through the max below.
    const size_t bytes = (count * sizeof(int16_t) + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    _data = static_cast<int16_t*>(std::aligned_alloc(LARGE_PAGE, std::max(bytes, LARGE_PAGE)));
    if (!_data) return false;
#if defined(MADV_HUGEPAGE)
    // Only a request: on systems without large pages the store works the same on small ones.
    madvise(_data, std::max(bytes, LARGE_PAGE), MADV_HUGEPAGE);
#endif
    _capacity = count;
    return true;
}

Expected<std::unique_ptr<LandmarkModel>> LandmarkModel::read(std::istream& in) {
    std::unique_ptr<LandmarkModel> m(new LandmarkModel());
    try {
        int version = 0;
        dlib::deserialize(version, in);
        if (version != 1) return fail("unknown version " + std::to_string(version));
        dlib::matrix<float, 0, 1> initial;
        dlib::deserialize(initial, in);
        if (initial.size() != COORDS)
            return fail("has " + std::to_string(initial.size() / 2) + " points, not 68");
        m->_initial.assign(initial.begin(), initial.end());
        double mx = 0, my = 0;
        for (int i = 0; i < LANDMARK_COUNT; ++i) {
            mx += m->_initial[2 * size_t(i)];
            my += m->_initial[2 * size_t(i) + 1];
        }
        mx /= LANDMARK_COUNT;
        my /= LANDMARK_COUNT;
        double spread = 0;
        for (int i = 0; i < LANDMARK_COUNT; ++i) {
            spread += std::pow(m->_initial[2 * size_t(i)] - mx, 2) +
                      std::pow(m->_initial[2 * size_t(i) + 1] - my, 2);
        }
        if (!(spread > 0) || !std::isfinite(spread)) return fail("mean shape is degenerate");
        m->_initialMeanX = float(mx);
        m->_initialMeanY = float(my);
        m->_initialSpread = float(spread);

        // The forests, read one tree at a time into the flat arrays.
        unsigned long cascades = 0;
        dlib::deserialize(cascades, in);
        if (cascades == 0 || cascades > MAX_CASCADES) return fail("bad cascade count");
        m->_cascades = int(cascades);
        dlib::impl::regression_tree tree;
        for (unsigned long c = 0; c < cascades; ++c) {
            unsigned long trees = 0;
            dlib::deserialize(trees, in);
            if (trees == 0 || trees > MAX_TREES) return fail("bad tree count");
            if (c == 0) m->_trees = int(trees);
            else if (trees != unsigned(m->_trees)) return fail("cascades of unequal size");
            for (unsigned long t = 0; t < trees; ++t) {
                deserialize(tree, in); // found with the tree type
                const size_t splits = tree.splits.size();
                if (c == 0 && t == 0) {
                    if (splits == 0 || splits > MAX_SPLITS || ((splits + 1) & splits) != 0)
                        return fail("trees are not full binary trees");
                    m->_splits = int(splits);
                    m->_split.reserve(cascades * trees * splits);
                    if (!m->_leaf.allocate(cascades * trees * (splits + 1) * COORDS))
                        return fail("no memory for the leaves");
                    m->_leafScale.reserve(cascades * trees * (splits + 1));
                }
                if (splits != size_t(m->_splits) || tree.leaf_values.size() != splits + 1)
                    return fail("trees of unequal depth");
                for (const auto& s : tree.splits) {
                    if (s.idx1 > MAX_FEATURES || s.idx2 > MAX_FEATURES)
                        return fail("split feature out of range");
                    m->_split.push_back({uint16_t(s.idx1), uint16_t(s.idx2), s.thresh});
                }
                for (const auto& leaf : tree.leaf_values) {
                    if (leaf.size() != COORDS) return fail("leaf of the wrong size");
                    float largest = 0;
                    for (const float v : leaf) {
                        if (!std::isfinite(v)) return fail("leaf value not a number");
                        largest = std::max(largest, std::fabs(v));
                    }
                    const float step = largest / 32767.0f;
                    m->_leafScale.push_back(step);
                    for (const float v : leaf)
                        if (!m->_leaf.push_back(step > 0 ? int16_t(std::lround(v / step))
                                                         : int16_t(0)))
                            return fail("more leaves than declared");
                }
            }
        }

        std::vector<std::vector<unsigned long>> anchors;
        std::vector<std::vector<dlib::vector<float, 2>>> deltas;
        dlib::deserialize(anchors, in);
        dlib::deserialize(deltas, in);
        if (anchors.size() != cascades || deltas.size() != cascades)
            return fail("feature tables do not match the cascades");
        m->_features = int(anchors[0].size());
        if (m->_features == 0 || anchors[0].size() > MAX_FEATURES) return fail("bad feature count");
        m->_anchor.reserve(cascades * anchors[0].size());
        m->_delta.reserve(2 * cascades * anchors[0].size());
        for (unsigned long c = 0; c < cascades; ++c) {
            if (anchors[c].size() != size_t(m->_features) || deltas[c].size() != anchors[c].size())
                return fail("cascades with unequal feature counts");
            for (size_t f = 0; f < anchors[c].size(); ++f) {
                if (anchors[c][f] >= LANDMARK_COUNT) return fail("feature anchor out of range");
                m->_anchor.push_back(uint16_t(anchors[c][f]));
                m->_delta.push_back(deltas[c][f].x());
                m->_delta.push_back(deltas[c][f].y());
            }
        }
        for (const Split& s : m->_split)
            if (s.a >= m->_features || s.b >= m->_features)
                return fail("split feature out of range");
    } catch (const std::exception& e) {
        return fail(std::string("cannot be read: ") + e.what());
    }
    return m;
}

// Counts the elements in use, leaving out spare vector capacity and the rounding of the leaf store
// to whole pages.
size_t LandmarkModel::bytes() const {
    return _initial.size() * sizeof(float) + _split.size() * sizeof(Split) +
           _leaf.size() * sizeof(int16_t) + _leafScale.size() * sizeof(float) +
           _anchor.size() * sizeof(uint16_t) + _delta.size() * sizeof(float);
}

void LandmarkModel::fit(const GreyView& grey, const RectF& box, Shape68& out, Sampling sampling,
                        int cascades) const {
    // The box maps the model's unit square onto pixel centres: (0, 0) to the first pixel covered,
    // (1, 1) to the last.
    const double left = box.x, top = box.y;
    const double sx = box.width - 1, sy = box.height - 1;
    const int runs = cascades > 0 && cascades < _cascades ? cascades : _cascades;

    float shape[COORDS];
    for (int k = 0; k < COORDS; ++k) shape[k] = _initial[size_t(k)];
    thread_local std::vector<float> feature;
    feature.resize(size_t(_features));
    const bool picture = grey.pixels && grey.width > 0 && grey.height > 0;
    const size_t leafCount = size_t(_splits) + 1;
    thread_local std::vector<uint32_t> leaves;
    leaves.resize(size_t(_trees));

    for (int c = 0; c < runs; ++c) {
        // The similarity (turn and scale) from the mean shape to the current one: the features are
        // placed relative to the shape as it now stands.
        double mx = 0, my = 0;
        for (size_t i = 0; i < LANDMARK_COUNT; ++i) {
            mx += shape[2 * i];
            my += shape[2 * i + 1];
        }
        mx /= LANDMARK_COUNT;
        my /= LANDMARK_COUNT;
        double a = 0, b = 0;
        for (size_t i = 0; i < LANDMARK_COUNT; ++i) {
            const double fx = _initial[2 * i] - _initialMeanX;
            const double fy = _initial[2 * i + 1] - _initialMeanY;
            const double tx = shape[2 * i] - mx, ty = shape[2 * i + 1] - my;
            a += fx * tx + fy * ty;
            b += fx * ty - fy * tx;
        }
        const float m00 = float(a / _initialSpread), m10 = float(b / _initialSpread);

        const uint16_t* anchor = &_anchor[size_t(c) * size_t(_features)];
        const float* delta = &_delta[2 * size_t(c) * size_t(_features)];
        for (size_t f = 0; f < size_t(_features); ++f) {
            const float dx = delta[2 * f], dy = delta[2 * f + 1];
            const float u = m00 * dx - m10 * dy + shape[2 * size_t(anchor[f])];
            const float v = m10 * dx + m00 * dy + shape[2 * size_t(anchor[f]) + 1];
            const double fx = left + u * sx, fy = top + v * sy;
            float value = 0;
            // A pixel is read where its nearest pixel lies in the picture, as in training.
            if (picture && fx >= -0.5 && fy >= -0.5 && fx < grey.width - 0.5 &&
                fy < grey.height - 0.5) {
                if (sampling == Sampling::Nearest) {
                    value = grey.pixels[size_t(std::floor(fy + 0.5)) * size_t(grey.stride) +
                                        size_t(std::floor(fx + 0.5))];
                } else {
                    const double x0 = std::floor(fx), y0 = std::floor(fy);
                    const float ax = float(fx - x0), ay = float(fy - y0);
                    const int xa = std::max(int(x0), 0), xb = std::min(int(x0) + 1, grey.width - 1);
                    const int ya = std::max(int(y0), 0),
                              yb = std::min(int(y0) + 1, grey.height - 1);
                    const unsigned char* ra = grey.pixels + size_t(ya) * size_t(grey.stride);
                    const unsigned char* rb = grey.pixels + size_t(yb) * size_t(grey.stride);
                    value = (float(ra[xa]) * (1 - ax) + float(ra[xb]) * ax) * (1 - ay) +
                            (float(rb[xa]) * (1 - ax) + float(rb[xb]) * ax) * ay;
                }
            }
            feature[f] = value;
        }

        // Every tree's leaf first, then their sum: the leaf reads, which dominate, can then be
        // issued ahead of their use.
        const size_t first = size_t(c) * size_t(_trees);
        for (int t = 0; t < _trees; ++t) {
            const Split* s = &_split[(first + size_t(t)) * size_t(_splits)];
            int i = 0;
            while (i < _splits)
                i = feature[s[i].a] - feature[s[i].b] > s[i].threshold ? 2 * i + 1 : 2 * i + 2;
            leaves[size_t(t)] = uint32_t((first + size_t(t)) * leafCount + size_t(i - _splits));
        }
        for (int t = 0; t < _trees; ++t) {
            if (t + PREFETCH < _trees) {
                const int16_t* ahead = &_leaf[size_t(leaves[size_t(t) + PREFETCH]) * COORDS];
                for (int k = 0; k < COORDS; k += 32) __builtin_prefetch(ahead + k);
            }
            const size_t l = leaves[size_t(t)];
            const int16_t* leaf = &_leaf[l * COORDS];
            const float step = _leafScale[l];
            for (int k = 0; k < COORDS; ++k) shape[k] += step * float(leaf[k]);
        }
    }
    for (size_t i = 0; i < LANDMARK_COUNT; ++i)
        out[i] = {left + shape[2 * i] * sx, top + shape[2 * i + 1] * sy};
}

} // namespace veluna
