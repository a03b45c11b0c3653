#include "server/ShadeIndex.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>

namespace veluna::server {

namespace {

constexpr float PI_F = 3.14159265358979f;
constexpr float TWO_PI_F = 2 * PI_F;
constexpr float DEG_F = PI_F / 180.0f;
// 25 to the seventh power, rounded to the nearest float. It appears in both the chroma correction
// and the rotation term.
constexpr float POW25_7_F = 6103515625.0f;
// Range of CIEDE2000's hue weighting T over all hues (0.362 to 1.572), widened a little.
constexpr float T_MIN = 0.36f;
constexpr float T_MAX = 1.58f;
// The rotation term's |sin(2 dTheta)| never exceeds sin(60 degrees).
constexpr float SIN_60 = 0.86603f;
// Float rounding must never make the search stop before a shade that belongs in the answer.
constexpr double BOUND_SLACK = 1.0 + 1e-4;
// The absolute part matters when the limit is zero or tiny, where a relative margin alone would
// vanish.
constexpr double BOUND_EPSILON = 1e-3;

inline float pow7f(float x) {
    float x2 = x * x;
    float x3 = x2 * x;
    return x3 * x3 * x;
}

// The lightness term of CIEDE2000 for two lightness values: a lower bound of the whole distance,
// because the chroma/hue part of the formula is never negative (|RT| <= 2).
inline double lightnessBound(double l1, double l2, double kL) {
    // With l1 = 50, l2 = 60 and kL = 1, m is 5, sl is about 1.056 and the bound is about 9.47. A
    // limit of 9 therefore rules the shade out whatever its chroma and hue.
    double m = (l1 + l2) / 2 - 50;
    double sl = 1.0 + 0.015 * m * m / std::sqrt(20.0 + m * m);
    return std::fabs(l2 - l1) / (kL * sl);
}

// Ties in distance go to the smaller key, so the order does not depend on the order in which
// shades are visited. The heap in match() and the sort in matchExhaustive() share this rule.
bool better(const ShadeIndex::Match& x, const ShadeIndex::Match& y) {
    return x.distance < y.distance || (x.distance == y.distance && x.key < y.key);
}

} // namespace

float ciede2000Fast(float l1, float a1, float b1, float c1, float l2, float a2, float b2, float c2,
                    const DeltaEWeights& w) {
    float cBar7 = pow7f((c1 + c2) * 0.5f);
    float g = 0.5f * (1.0f - std::sqrt(cBar7 / (cBar7 + POW25_7_F)));
    float a1p = a1 * (1.0f + g);
    float a2p = a2 * (1.0f + g);
    float c1p = std::sqrt(a1p * a1p + b1 * b1);
    float c2p = std::sqrt(a2p * a2p + b2 * b2);
    float h1p = (a1p == 0 && b1 == 0) ? 0.0f : std::atan2(b1, a1p);
    float h2p = (a2p == 0 && b2 == 0) ? 0.0f : std::atan2(b2, a2p);
    if (h1p < 0) h1p += TWO_PI_F;
    if (h2p < 0) h2p += TWO_PI_F;
    float cProd = c1p * c2p;
    float dh = 0;
    float hBar = h1p + h2p;
    if (cProd != 0) {
        dh = h2p - h1p;
        if (dh > PI_F) dh -= TWO_PI_F;
        else if (dh < -PI_F) dh += TWO_PI_F;
        if (std::fabs(h1p - h2p) <= PI_F) hBar *= 0.5f;
        else if (hBar < TWO_PI_F) hBar = (hBar + TWO_PI_F) * 0.5f;
        else hBar = (hBar - TWO_PI_F) * 0.5f;
    }
    float dL = l2 - l1;
    float dC = c2p - c1p;
    float dH = 2.0f * std::sqrt(cProd) * std::sin(dh * 0.5f);
    float lBar = (l1 + l2) * 0.5f;
    float cBarP = (c1p + c2p) * 0.5f;
    float t = 1.0f - 0.17f * std::cos(hBar - 30 * DEG_F) + 0.24f * std::cos(2 * hBar) +
              0.32f * std::cos(3 * hBar + 6 * DEG_F) - 0.20f * std::cos(4 * hBar - 63 * DEG_F);
    float hd = (hBar / DEG_F - 275.0f) / 25.0f;
    float dTheta = 30 * DEG_F * std::exp(-hd * hd);
    float cBarP7 = pow7f(cBarP);
    float rc = 2.0f * std::sqrt(cBarP7 / (cBarP7 + POW25_7_F));
    float l50 = (lBar - 50) * (lBar - 50);
    float sl = 1.0f + 0.015f * l50 / std::sqrt(20.0f + l50);
    float sc = 1.0f + 0.045f * cBarP;
    float sh = 1.0f + 0.015f * cBarP * t;
    float rt = -std::sin(2 * dTheta) * rc;
    float lt = dL / (static_cast<float>(w.kL) * sl);
    float ct = dC / (static_cast<float>(w.kC) * sc);
    float ht = dH / (static_cast<float>(w.kH) * sh);
    return std::sqrt(std::max(0.0f, lt * lt + ct * ct + ht * ht + rt * ct * ht));
}

// The lightness and chroma terms are the same as in ciede2000Fast; just the hue-dependent parts
// are replaced by their most favourable values. A change to the formula there must be repeated
// here, or shades that belong in the answer could be rejected.
float ciede2000LowerBound(float l1, float a1, float b1, float c1, float l2, float a2, float b2,
                          float c2, const DeltaEWeights& w) {
    float cBar7 = pow7f((c1 + c2) * 0.5f);
    float g = 0.5f * (1.0f - std::sqrt(cBar7 / (cBar7 + POW25_7_F)));
    float a1p = a1 * (1.0f + g);
    float a2p = a2 * (1.0f + g);
    float c1p = std::sqrt(a1p * a1p + b1 * b1);
    float c2p = std::sqrt(a2p * a2p + b2 * b2);
    float dC = c2p - c1p;
    // dH'^2 = 2 (C1'C2' - u.v), written so that nearly parallel colours lose no precision.
    float p = c1p * c2p;
    float dot = a1p * a2p + b1 * b2;
    float cross = a1p * b2 - b1 * a2p;
    // Since p*p - dot*dot equals cross*cross, p - dot can be written as cross*cross / (p + dot),
    // which avoids subtracting two nearly equal numbers. For (3,4) and (4,3), p = 25, dot = 24 and
    // cross = -7, so 2 * 49 / 49 = 2, the same as 2 * (25 - 24).
    float dH2 = dot > 0 ? 2.0f * cross * cross / (p + dot) : 2.0f * (p - dot);
    float dH = std::sqrt(std::max(0.0f, dH2));
    float cBarP = (c1p + c2p) * 0.5f;
    float lBar = (l1 + l2) * 0.5f;
    float l50 = (lBar - 50) * (lBar - 50);
    float sl = 1.0f + 0.015f * l50 / std::sqrt(20.0f + l50);
    float lt = (l2 - l1) / (static_cast<float>(w.kL) * sl);
    float ct = std::fabs(dC) / (static_cast<float>(w.kC) * (1.0f + 0.045f * cBarP));
    float kH = static_cast<float>(w.kH);
    // The largest weight gives the smallest hue term and the smallest weight the largest, so the
    // true term lies between htLo and htHi.
    float htLo = dH / (kH * (1.0f + 0.015f * cBarP * T_MAX));
    float htHi = dH / (kH * (1.0f + 0.015f * cBarP * T_MIN));
    float cBarP7 = pow7f(cBarP);
    // ct and ht are both non-negative here, so subtracting r * ct * ht with the largest possible r
    // is the worst case for either sign of the rotation. The parabola has its minimum at ht = r *
    // ct / 2; clamping picks the nearest reachable value.
    float r = SIN_60 * 2.0f * std::sqrt(cBarP7 / (cBarP7 + POW25_7_F));
    // ct^2 + ht^2 - r ct ht is convex in ht: its least value on [htLo, htHi].
    float ht = std::clamp(r * ct * 0.5f, htLo, htHi);
    float q = ct * ct + ht * ht - r * ct * ht;
    return std::sqrt(std::max(0.0f, lt * lt + q));
}

// Appends one entry to each of the parallel vectors, so one index describes the same shade in all
// of them. Keys are not checked for duplicates: a key added twice is held twice.
void ShadeIndex::add(int productType, std::uint32_t key, std::uint16_t brand, const Lab& lab) {
    auto it = std::find_if(_columns.begin(), _columns.end(),
                           [&](const Column& c) { return c.productType == productType; });
    if (it == _columns.end()) {
        _columns.push_back({});
        // push_back may move the vector's storage, so the iterator is taken again.
        it = _columns.end() - 1;
        it->productType = productType;
    }
    it->L.push_back(static_cast<float>(lab.L));
    it->a.push_back(static_cast<float>(lab.a));
    it->b.push_back(static_cast<float>(lab.b));
    it->chroma.push_back(static_cast<float>(std::hypot(lab.a, lab.b)));
    it->key.push_back(key);
    it->brand.push_back(brand);
}

void ShadeIndex::build() {
    for (Column& c : _columns) {
        std::vector<std::size_t> order(c.L.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            return c.L[x] < c.L[y] || (c.L[x] == c.L[y] && c.key[x] < c.key[y]);
        });
        Column sorted;
        sorted.productType = c.productType;
        for (auto* v : {&sorted.L, &sorted.a, &sorted.b, &sorted.chroma}) v->reserve(order.size());
        for (std::size_t i : order) {
            sorted.L.push_back(c.L[i]);
            sorted.a.push_back(c.a[i]);
            sorted.b.push_back(c.b[i]);
            sorted.chroma.push_back(c.chroma[i]);
            sorted.key.push_back(c.key[i]);
            sorted.brand.push_back(c.brand[i]);
        }
        c = std::move(sorted);
    }
}

void ShadeIndex::clear() { _columns.clear(); }

std::size_t ShadeIndex::size() const {
    std::size_t n = 0;
    for (const Column& c : _columns) n += c.L.size();
    return n;
}

const ShadeIndex::Column* ShadeIndex::column(int productType) const {
    for (const Column& c : _columns)
        if (c.productType == productType) return &c;
    return nullptr;
}

std::vector<ShadeIndex::Match> ShadeIndex::match(const Query& q) const {
    const Column* col = column(q.productType);
    if (col == nullptr || q.limit == 0 || !(q.maxDistance >= 0)) return {};
    const float ql = static_cast<float>(q.lab.L);
    const float qa = static_cast<float>(q.lab.a);
    const float qb = static_cast<float>(q.lab.b);
    const float qc = std::sqrt(qa * qa + qb * qb);
    auto worse = [](const Match& x, const Match& y) { return better(x, y); };
    std::priority_queue<Match, std::vector<Match>, decltype(worse)> best(worse);

    const std::size_t n = col->L.size();
    std::size_t up = static_cast<std::size_t>(std::lower_bound(col->L.begin(), col->L.end(), ql) -
                                              col->L.begin());
    std::ptrdiff_t down = static_cast<std::ptrdiff_t>(up) - 1;
    bool upOpen = up < n;
    bool downOpen = down >= 0;

    auto consider = [&](std::size_t i, double threshold) {
        if (q.allowedBrands != nullptr &&
            (col->brand[i] >= q.allowedBrands->size() || !(*q.allowedBrands)[col->brand[i]]))
            return;
        if (ciede2000LowerBound(ql, qa, qb, qc, col->L[i], col->a[i], col->b[i], col->chroma[i],
                                q.weights) > threshold)
            return;
        float d = ciede2000Fast(ql, qa, qb, qc, col->L[i], col->a[i], col->b[i], col->chroma[i],
                                q.weights);
        if (d > q.maxDistance) return;
        Match m{col->key[i], d};
        if (best.size() < q.limit) {
            best.push(m);
        } else if (better(m, best.top())) {
            best.pop();
            best.push(m);
        }
    };

    while (upOpen || downOpen) {
        double threshold = q.maxDistance;
        if (best.size() == q.limit)
            threshold = std::min(threshold, static_cast<double>(best.top().distance));
        threshold = threshold * BOUND_SLACK + BOUND_EPSILON;
        bool takeUp = upOpen && (!downOpen || col->L[up] - ql <= ql - col->L[down]);
        std::size_t i = takeUp ? up : static_cast<std::size_t>(down);
        if (lightnessBound(ql, col->L[i], q.weights.kL) > threshold) {
            // The bound grows with the lightness gap, so nothing further on this side qualifies.
            (takeUp ? upOpen : downOpen) = false;
            continue;
        }
        consider(i, threshold);
        if (takeUp) upOpen = ++up < n;
        else downOpen = --down >= 0;
    }

    std::vector<Match> out;
    out.reserve(best.size());
    while (!best.empty()) {
        out.push_back(best.top());
        best.pop();
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<ShadeIndex::Match> ShadeIndex::matchExhaustive(const Query& q) const {
    const Column* col = column(q.productType);
    std::vector<Match> all;
    if (col == nullptr) return all;
    for (std::size_t i = 0; i < col->L.size(); ++i) {
        if (q.allowedBrands != nullptr &&
            (col->brand[i] >= q.allowedBrands->size() || !(*q.allowedBrands)[col->brand[i]]))
            continue;
        double d = ciede2000(q.lab, {col->L[i], col->a[i], col->b[i]}, q.weights);
        if (d <= q.maxDistance) all.push_back({col->key[i], static_cast<float>(d)});
    }
    std::sort(all.begin(), all.end(), better);
    if (all.size() > q.limit) all.resize(q.limit);
    return all;
}

} // namespace veluna::server
