#pragma once
// Timing helpers shared by the frame and window benches.
#include <algorithm>
#include <ctime>
#include <vector>

namespace veluna::frametiming {

// This thread's CPU time in milliseconds: on a shared machine it leaves out the time the core was
// given to other processes, which wall time counts (and a present that waits for the display's
// refresh spends wall time, not CPU time).
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The value at share `p` (0 to 1) of the sorted values, 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

} // namespace veluna::frametiming
