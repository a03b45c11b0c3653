#include "app/assets/Smoothing.h"

#include <cmath>

namespace veluna {

namespace {
constexpr double DECAY = 0.9;
} // namespace

double smooth(double v, SmoothingHistory& history, size_t capacity, double threshold, bool snap) {
    std::deque<double>& h = history.samples();
    if (capacity == 0) capacity = 1;
    while (h.size() >= capacity) h.pop_front();
    h.push_back(v);

    const size_t k = h.size();
    double sum = 0.0, weightedSum = 0.0, weights = 0.0, w = 1.0;
    for (size_t i = k; i-- > 0;) {
        sum += h[i];
        weightedSum += h[i] * w;
        weights += w;
        w *= DECAY;
    }
    // `w` is now DECAY^k: the weight of the plain mean as the oldest sample.
    const double m = (weightedSum + (sum / double(k)) * w) / (weights + w);
    if (snap && k == capacity && std::fabs(m - v) > threshold) return v;
    return m;
}

} // namespace veluna
