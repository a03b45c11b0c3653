// Frame times of the face tracker in its two states, the landmark fit alone, and resident memory
// after the predictor is loaded. Per-frame median and p99 are reported as counters (ms), in wall
// time and in this thread's CPU time (cpu_*), which on a shared machine leaves out the time the
// core was taken away and so shows the spread the tracker itself causes.

#include <benchmark/benchmark.h>

#include <dlib/image_processing.h>
#include <dlib/opencv/cv_image.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <time.h>
#include <vector>

#include "platform/face/FaceModels.h"
#include "platform/face/FaceTracker.h"

// Every heap allocation of the process, counted: malloc and the aligned form OpenCV uses are taken
// over here and passed on to the C library, so the tracker's, dlib's and OpenCV's allocations all
// count. BM_TrackingFrame reports them per frame.
std::atomic<long> allocations{0};

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
}

namespace {

using namespace veluna;

const char* ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

cv::Mat trackerFrame(int w, int h) {
    const cv::Mat bgr = cv::imread(ASTRONAUT, cv::IMREAD_COLOR);
    if (bgr.empty()) return {};
    const double scale = std::max(double(w) / bgr.cols, double(h) / bgr.rows);
    const cv::Rect roi(int((bgr.cols - w / scale) / 2), int((bgr.rows - h / scale) / 2),
                       int(w / scale), int(h / scale));
    cv::Mat scaled, out;
    cv::resize(bgr(roi), scaled, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    cv::cvtColor(scaled, out, cv::COLOR_BGR2BGRA);
    return out;
}

TrackerImage imageOf(const cv::Mat& m) {
    return {m.data, m.cols, m.rows, int(m.step), TrackerImage::Format::Argb32};
}

double rssMb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        in.ignore(1 << 20, '\n');
    }
    return 0;
}

std::vector<double> cpuMs; // per-frame CPU times of the running benchmark, beside its wall times

void reportPercentiles(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    if (cpuMs.empty()) return;
    std::sort(cpuMs.begin(), cpuMs.end());
    state.counters["cpu_median_ms"] = cpuMs[cpuMs.size() / 2];
    state.counters["cpu_p99_ms"] = cpuMs[std::min(cpuMs.size() - 1, cpuMs.size() * 99 / 100)];
    cpuMs.clear();
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

template <class F> double timeMs(F&& f) {
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    cpuMs.push_back(threadCpuMs() - c0);
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Tracking state: the face is held; the picture moves by a pixel or two each frame. On the
// 68-point predictor (BM_TrackingFrame) or on the face mesh (BM_TrackingFrameMesh), side by side;
// BM_TrackingFrameDark: the 68-point predictor on the picture at `brightness` 0.3, whose fits
// brighten the face first.
void trackingFrames(benchmark::State& state, LandmarkBackend backend, double brightness = 1.0) {
    cpuMs.clear();
    const int w = int(state.range(0)), h = int(state.range(1));
    cv::Mat still = trackerFrame(w, h);
    if (still.empty()) return state.SkipWithError("no portrait");
    if (brightness != 1.0) {
        still.convertTo(still, -1, brightness);
        still.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
    }
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 8; ++i) {
        cv::Mat m;
        cv::warpAffine(still, m, cv::Matx23d(1, 0, (i % 4) * 1.5, 0, 1, (i / 4) * 1.0),
                       still.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        frames.push_back(m);
    }
    FaceTracker tracker(backend, backend == LandmarkBackend::Mesh
                                     ? std::string()
                                     : std::string(FaceModels::DEFAULT_PREDICTOR_PATH));
    if (!tracker.ready() || tracker.backend() != backend)
        return state.SkipWithError(tracker.error().c_str());
    double t = 0;
    for (int i = 0; i < 5; ++i, t += 33.3) tracker.update(imageOf(still), t);
    std::vector<double> ms;
    ms.reserve(state.max_iterations);
    cpuMs.reserve(state.max_iterations);
    int i = 0;
    long counted = 0;
    for (auto _ : state) {
        const cv::Mat& f = frames[i++ % frames.size()];
        const long before = allocations.load(std::memory_order_relaxed);
        ms.push_back(timeMs([&] { benchmark::DoNotOptimize(tracker.update(imageOf(f), t)); }));
        counted += allocations.load(std::memory_order_relaxed) - before;
        t += 33.3;
        if (tracker.state() != TrackerState::Tracking) return state.SkipWithError("lost the face");
    }
    state.counters["allocs_per_frame"] = double(counted) / double(ms.size());
    reportPercentiles(state, ms);
}

void BM_TrackingFrame(benchmark::State& state) { trackingFrames(state, LandmarkBackend::Dlib68); }
void BM_TrackingFrameMesh(benchmark::State& state) { trackingFrames(state, LandmarkBackend::Mesh); }
void BM_TrackingFrameDark(benchmark::State& state) {
    trackingFrames(state, LandmarkBackend::Dlib68, 0.3);
}

// Detection state: nothing is held. "scan" is a frame without a face (a full scan that finds
// nothing), "acquire" a frame with the face (scan, then the first fit). On the predictor
// (BM_DetectionFrame) or on the face mesh with its own detector (BM_DetectionFrameMesh).
void detectionFrames(benchmark::State& state, LandmarkBackend backend) {
    cpuMs.clear();
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool withFace = state.range(2) != 0;
    cv::Mat frame = trackerFrame(w, h);
    if (frame.empty()) return state.SkipWithError("no portrait");
    if (!withFace) cv::GaussianBlur(frame, frame, cv::Size(0, 0), 12);
    FaceTracker tracker(backend, backend == LandmarkBackend::Mesh
                                     ? std::string()
                                     : std::string(FaceModels::DEFAULT_PREDICTOR_PATH));
    if (!tracker.ready() || tracker.backend() != backend)
        return state.SkipWithError(tracker.error().c_str());
    std::vector<double> ms;
    for (auto _ : state) {
        tracker.reset();
        ms.push_back(timeMs([&] { benchmark::DoNotOptimize(tracker.update(imageOf(frame), 0)); }));
    }
    state.SetLabel(withFace ? "acquire" : "scan");
    reportPercentiles(state, ms);
}

void BM_DetectionFrame(benchmark::State& state) { detectionFrames(state, LandmarkBackend::Dlib68); }
void BM_DetectionFrameMesh(benchmark::State& state) {
    detectionFrames(state, LandmarkBackend::Mesh);
}

// The 68-point fit alone on a grey frame, in the box the tracker would use: the tracker's own
// evaluation of the model (0) next to the library's predictor on the same file (1).
void BM_LandmarkFit(benchmark::State& state) {
    cpuMs.clear();
    const cv::Mat frame = trackerFrame(480, 640);
    if (frame.empty()) return state.SkipWithError("no portrait");
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY);
    std::vector<double> ms;
    if (state.range(0) == 0) {
        auto loaded = FaceModels::load(FaceModels::DEFAULT_PREDICTOR_PATH);
        if (!loaded) return state.SkipWithError(loaded.error().c_str());
        std::shared_ptr<const FaceModels> models = *loaded;
        const GreyView view{grey.data, grey.cols, grey.rows, int(grey.step)};
        Shape68 out;
        for (auto _ : state) {
            ms.push_back(timeMs([&] {
                models->landmarks().fit(view, {144, 103, 110, 110}, out);
                benchmark::DoNotOptimize(out);
            }));
        }
        state.SetLabel("tracker");
    } else {
        static dlib::shape_predictor predictor;
        if (predictor.num_parts() == 0)
            dlib::deserialize(FaceModels::DEFAULT_PREDICTOR_PATH) >> predictor;
        dlib::cv_image<unsigned char> img(grey);
        const dlib::rectangle box(144, 103, 253, 212);
        for (auto _ : state)
            ms.push_back(timeMs([&] { benchmark::DoNotOptimize(predictor(img, box)); }));
        state.SetLabel("library");
    }
    reportPercentiles(state, ms);
}

// Head rotation from the landmarks, as every tracked frame estimates it: the generic face at a
// slightly different pose each call, with the heap allocations it makes.
void BM_HeadRotation(benchmark::State& state) {
    cpuMs.clear();
    std::vector<Shape68> shapes;
    for (int i = 0; i < 16; ++i) {
        const HeadRotation r{0.2 + 0.01 * i, -0.1 + 0.012 * i, 0.05 - 0.004 * i};
        shapes.push_back(projectGenericFace(r, 180 + i, 300 - i, 75, 360, 640));
    }
    std::vector<double> ms;
    long counted = 0;
    int i = 0;
    HeadRotation out;
    for (auto _ : state) {
        const Shape68& s = shapes[size_t(i++) % shapes.size()];
        const long before = allocations.load(std::memory_order_relaxed);
        ms.push_back(
            timeMs([&] { benchmark::DoNotOptimize(estimateHeadRotation(s, 360, 640, out)); }));
        counted += allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs_per_call"] = double(counted) / double(ms.size());
    reportPercentiles(state, ms);
}

// Resident memory before and after the predictor is loaded (first load in this process).
void BM_ModelLoadMemory(benchmark::State& state) {
    for (auto _ : state) {
        const double before = rssMb();
        double loadMs = 0;
        std::shared_ptr<const FaceModels> models;
        loadMs = timeMs([&] {
            models = FaceModels::load(FaceModels::DEFAULT_PREDICTOR_PATH).valueOr(nullptr);
        });
        FaceTracker tracker;
        state.counters["rss_before_mb"] = before;
        state.counters["rss_after_mb"] = rssMb();
        state.counters["load_ms"] = loadMs;
    }
}

} // namespace

BENCHMARK(BM_ModelLoadMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingFrame)
    ->Args({480, 640})
    ->Args({360, 640})
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingFrameDark)
    ->Args({480, 640})
    ->Args({360, 640})
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingFrameMesh)
    ->Args({480, 640})
    ->Args({360, 640})
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectionFrame)
    ->Args({480, 640, 0})
    ->Args({480, 640, 1})
    ->Args({360, 640, 0})
    ->Args({360, 640, 1})
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectionFrameMesh)
    ->Args({480, 640, 0})
    ->Args({480, 640, 1})
    ->Args({360, 640, 0})
    ->Args({360, 640, 1})
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadRotation)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LandmarkFit)->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
