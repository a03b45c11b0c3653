// The matching round trip as a person sees it: from the release of the scan button on the capture
// screen to the first drawing of the screen with the answer in the results strip. The whole app
// runs in this process on the headless backend against veluna-server on 127.0.0.1 with its seed
// catalogue; each capture sends the picture of the screen and the shade search, as in use.
//
// The back camera is a card of two colours side by side and the sampling target moves from one
// half to the other between captures, so that no search is skipped as unchanged. Each iteration
// is one capture; the median and the 90th percentile of the captures are the counters, with
// strip_ms, the median time to the answer standing in the strip (before it is drawn),
// picture_ms, the median cost of the upload's picture of the screen that each capture makes, and
// server_ms, the median of the same searches asked straight of the server without the app.
//
//     taskset -c 2 build/bin/bench_scout_round_trip --benchmark_repetitions=5

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include "LocalServer.h"
#include "app/MultiDevice.h"
#include "app/color/ColorCapture.h"
#include "app/color/ColorScroller.h"
#include "app/color/ColorSort.h"
#include "app/model/Model.h"
#include "app/view/View.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/device/DeviceProfile.h"
#include "platform/display/BitmapData.h"
#include "platform/display/ImageCodec.h"
#include "platform/display/Loader.h"
#include "platform/media/CameraRegistry.h"
#include "platform/net/RemotingConnection.h"
#include "platform/store/StoreDatabase.h"

using namespace veluna;

namespace {

namespace fs = std::filesystem;

const char* FACE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
// Two colours the seed catalogue has lipsticks near.
constexpr uint32_t LEFT = 0xC08040, RIGHT = 0x81202C;
constexpr int CAPTURES = 40;

struct Folder {
    Folder() {
        std::random_device rd;
        path = fs::temp_directory_path() /
               ("veluna-scout-bench-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

// The server stands for a remote machine: started with every core of the machine allowed, while
// the app stays on the core the run is pinned to.
std::unique_ptr<flows::LocalServer> startServer(const std::string& dir) {
    cpu_set_t pinned, all;
    CPU_ZERO(&all);
    for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &all);
    const bool widened = sched_getaffinity(0, sizeof pinned, &pinned) == 0 &&
                         sched_setaffinity(0, sizeof all, &all) == 0;
    auto server = std::make_unique<flows::LocalServer>(dir);
    if (widened) sched_setaffinity(0, sizeof pinned, &pinned);
    return server;
}

bool writeCard(const std::string& file) {
    BitmapData card(720, 1280, Transparency::Opaque, 0xFF000000 | LEFT);
    card.fillRect({360, 0, 360, 1280}, 0xFF000000 | RIGHT);
    auto png = ImageCodec::encodePng(card);
    if (!png) return false;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return true;
}

// The server's share: the same search asked straight of the gateway, without the app, in ms.
std::vector<double> serverSearches(const std::string& base, uint32_t colour, int count) {
    EventLoop loop(EventLoop::ClockMode::Real);
    RemotingConnection connection(loop);
    connection.setObjectEncoding(RemotingConnection::ObjectEncoding::Amf3);
    connection.connect(base + "/amfphp/gateway.php");
    const double r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    double hue = 0;
    if (hi > lo) {
        if (hi == r) hue = 60 * (g - b) / (hi - lo);
        else if (hi == g) hue = 60 * (2 + (b - r) / (hi - lo));
        else hue = 60 * (4 + (r - g) / (hi - lo));
    }
    if (hue < 0) hue += 360;
    const int64_t h = int64_t(hue), s = hi > 0 ? int64_t((hi - lo) / hi * 100) : 0,
                  v = int64_t(hi / 255 * 100);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        bool done = false;
        std::vector<AmfValue> args = {
            AmfValue::text("Lipstick"), AmfValue::text(""),     AmfValue::integer(h),
            AmfValue::integer(s),       AmfValue::integer(v),   AmfValue::integer(15),
            AmfValue::integer(1),       AmfValue::integer(5),   AmfValue::integer(5),
            AmfValue::integer(5),       AmfValue::array({}),    AmfValue::integer(10),
            AmfValue::text(""),         AmfValue::integer(1574)};
        // Timed in the handler: the loop may sleep on to its next frame tick after it.
        const auto t0 = std::chrono::steady_clock::now();
        auto answered = [&](const AmfValue&) {
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            done = true;
        };
        connection.callWith("Veluna.KRDataAccess.GetMatchingColors", answered, answered,
                            std::move(args));
        loop.runUntil([&] { return done; }, 10000);
    }
    return times;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void roundTrip(benchmark::State& state, const char* profileName) {
    state.SetLabel(profileName);
    Folder folder;
    std::unique_ptr<flows::LocalServer> running = startServer(folder.file(""));
    flows::LocalServer& server = *running;
    if (server.port() == 0) {
        state.SkipWithError("veluna-server did not start");
        return;
    }
    const std::string configs = folder.file("configs"), card = folder.file("card.png");
    server.writeConfigs(configs);
    if (!writeCard(card)) {
        state.SkipWithError("cannot write the camera card");
        return;
    }

    DeviceProfile profile = *DeviceProfile::find(profileName);
    Loader::packageRoot = configs;
    StoreDatabase::setDataDir(folder.file("data"));
    CameraRegistry& cameras = CameraRegistry::instance();
    cameras.clear();
    cameras.setSdkLevel(profile.sdkLevel);
    cameras.setSource("1", FACE);
    cameras.setSource("0", card);

    auto headless = std::make_unique<HeadlessBackend>(profile);
    AppHooks hooks;
    hooks.create = [&](Stage& stage) -> std::shared_ptr<Node> {
        MultiDevice::Options o;
        o.configDir = configs;
        o.stores = &StoreDatabase::instance();
        return MultiDevice::create(stage, o);
    };
    headless->start(hooks);
    ScriptRunner& runner = headless->runner();
    EventLoop& loop = headless->loop();
    // Past the prompt and the help that the first visit of the capture screen opens, and past
    // the search that opening the screen starts by itself.
    bool ready = runner.waitFor("btnSkip", 20000) && runner.tap("btnSkip") &&
                 runner.waitFor("Help", 5000) && runner.tap("Help") &&
                 runner.waitFor("ColorSwatch", 15000) && runner.wait(500);
    View* view = MultiDevice::access ? MultiDevice::access->myView() : nullptr;
    if (!ready || !view || !view->colorSort() || !view->colorCapture()) {
        state.SkipWithError(("the capture screen did not come up: " + runner.lastError()).c_str());
        headless.reset();
        cameras.clear();
        return;
    }
    // Listeners after the view's own: when they run, the strip holds the answer.
    using Clock = std::chrono::steady_clock;
    int answers = 0, empty = 0, failed = 0;
    Clock::time_point answeredAt;
    auto answered = [&](int* also) {
        answeredAt = Clock::now();
        ++answers;
        if (also) ++*also;
    };
    Subscription sorted = view->colorSort()->on(
        ColorSort::SORTED, [&] { answered(nullptr); });
    Subscription none = view->colorSort()->on(
        ColorSort::NO_RESULTS, [&] { answered(&empty); });
    Subscription fault =
        view->colorSort()->on(ColorSort::SEARCH_FAILED, [&] { answered(&failed); });

    ColorCapture& capture = *view->colorCapture();
    const Rect bounds = capture.dragBounds();
    Node* scan = runner.find("btnStart");
    if (!scan) {
        state.SkipWithError("no scan button");
        return;
    }
    const Rect b = scan->getBounds(nullptr);
    const double sx = b.x + b.width / 2, sy = b.y + b.height / 2;
    std::shared_ptr<BitmapData> frame;
    std::vector<double> times, strips;
    std::vector<uint32_t> colours;
    auto since = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    int n = 0;
    for (auto _ : state) {
        // The target to the other half of the card; the measurement follows on the next frames,
        // and the previous capture's upload is let finish outside the timed part.
        capture.content()->setX(bounds.x + bounds.width * (n++ % 2 ? 0.8 : 0.2));
        loop.runUntil([&] { return loop.ioInFlight() == 0; }, 15000);
        // Display ticks go on during the round trip; a pause that is no multiple of their period
        // lets the captures meet them at every phase, as a person's taps would.
        runner.wait(300 + (n * 7) % 34);
        const int before = answers;
        runner.press(sx, sy);
        runner.wait(ScriptRunner::TAP_HOLD_MS);
        const auto t0 = Clock::now();
        runner.release(sx, sy);
        loop.runUntil([&] { return answers > before; }, 20000);
        headless->screen().render(frame);
        const double ms = since(t0, Clock::now());
        if (answers == before) {
            state.SkipWithError("a capture got no answer");
            break;
        }
        colours.push_back(view->colorCapture() ? MultiDevice::access->myModel()->hex() : 0);
        times.push_back(ms);
        strips.push_back(since(t0, answeredAt));
        state.SetIterationTime(ms / 1000.0);
    }
    const bool alternated =
        colours.size() < 2 || std::adjacent_find(colours.begin(), colours.end()) == colours.end();
    if (!alternated) state.SkipWithError("two captures in a row took the same colour");
    if (failed) state.SkipWithError("a search failed");
    // The part of each capture spent on the upload's picture of the screen (drawn, stretched,
    // JPEG), which the capture makes before it sends the search.
    std::vector<double> pictures;
    for (int i = 0; i < 15 && !failed; ++i) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(view->scoutPicture());
        pictures.push_back(since(t0, Clock::now()));
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["strip_ms"] = percentile(strips, 0.5);
    state.counters["picture_ms"] = percentile(pictures, 0.5);
    state.counters["p90_ms"] = percentile(times, 0.9);
    state.counters["no_match"] = empty;
    sorted = {};
    none = {};
    fault = {};
    headless.reset();
    cameras.clear();
    std::vector<double> server1 = serverSearches(server.base(), LEFT, 10),
                        server2 = serverSearches(server.base(), RIGHT, 10);
    server1.insert(server1.end(), server2.begin(), server2.end());
    state.counters["server_ms"] = percentile(server1, 0.5);
}

void BM_RoundTripAndroid1080(benchmark::State& s) { roundTrip(s, "android-1080"); }
void BM_RoundTripIpadRetina(benchmark::State& s) { roundTrip(s, "ipad-retina"); }
void BM_RoundTripAndroid720(benchmark::State& s) { roundTrip(s, "android-720"); }

} // namespace

#define ROUND_TRIP(name)                                                                           \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(CAPTURES)
ROUND_TRIP(BM_RoundTripAndroid1080);
ROUND_TRIP(BM_RoundTripIpadRetina);
ROUND_TRIP(BM_RoundTripAndroid720);

BENCHMARK_MAIN();
