// Server-side latency of GetMatchingColors: the matching index alone and the whole gateway call
// (AMF decode, match, records, AMF encode), over the seed catalogue and over a generated
// catalogue of one million shades. Per-query latencies are collected so that p50 and p99 are
// reported as counters (microseconds) next to Google Benchmark's mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "catalog/ColorScience.h"
#include "platform/net/RemotingPacket.h"
#include "server/CatalogStore.h"
#include "server/RemotingGateway.h"
#include "server/ShadeCatalog.h"
#include "tools/seedcatalog/SeedCatalog.h"

using namespace veluna;
using namespace veluna::server;

namespace {

constexpr int MILLION = 1000000;

// One search to run: the makeup area as the request names it, and the colour packed as 0xRRGGBB.
struct QueryColour {
    std::string area;
    std::uint32_t rgb;
};

// Sampled colours as a camera would give them: most near catalogue colours, some far from any.
std::vector<QueryColour> queryColours(const catalog::CatalogData& data, int count) {
    // A fixed seed, so that runs ask the same queries and their latencies can be compared.
    catalog::SeedRandom rnd(42);
    std::vector<QueryColour> out;
    const char* areas[] = {"Lipstick", "Lip Gloss", "eyeshadow", "eyebrows",
                           "blush",    "bronzer",   "foundation"};
    for (int i = 0; i < count; ++i) {
        // One query in ten (i = 9, 19, 29 and so on) takes a random area and any 24-bit colour,
        // which need not lie near a shade. Of 4096 queries that makes 409.
        if (i % 10 == 9) {
            out.push_back({areas[rnd.pick(7)], static_cast<std::uint32_t>(rnd.next() & 0xFFFFFF)});
            continue;
        }
        const auto& s = data.shades[static_cast<std::size_t>(rnd.pick(int(data.shades.size())))];
        // Moves a channel by -15 to +15 and holds it in a byte: 250 moved by +15 stops at 255
        // instead of spilling into the neighbouring channel when the three are packed.
        auto jitter = [&](int c) { return std::clamp(c + rnd.pick(31) - 15, 0, 255); };
        std::uint32_t rgb = std::uint32_t(jitter(int(s.color >> 16 & 0xFF))) << 16 |
                            std::uint32_t(jitter(int(s.color >> 8 & 0xFF))) << 8 |
                            std::uint32_t(jitter(int(s.color & 0xFF)));
        out.push_back({catalog::makeupKeyForType(s.productType), rgb});
    }
    for (auto& q : out) {
        // The keys of the two lip areas are respelled as in the list above, so that near and
        // random queries name an area the same way.
        if (q.area == "lipstick") q.area = "Lipstick";
        if (q.area == "lipgloss") q.area = "Lip Gloss";
    }
    return out;
}

// Splits 0xRRGGBB into whole hue degrees (0 to 359) and saturation and brightness percentages (0
// to 100), cutting fractions off. For 0x81202C the channels are 129, 32 and 44: hue 60 * (32 - 44)
// / 97 = -7.4 becomes 352, saturation 97 / 129 gives 75 and brightness 129 / 255 gives 50.
void hsb(std::uint32_t rgb, int& h, int& s, int& v) {
    int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double d = mx - mn, sat = mx > 0 ? d / mx : 0, hue = 0;
    // Greys and black have d = 0 and keep hue 0; the test also keeps the division by d away from
    // them.
    if (sat > 0) {
        hue = 60 * (mx == r ? (g - b) / d : mx == g ? 2 + (b - r) / d : 4 + (r - g) / d);
        if (hue < 0) hue += 360;
    }
    h = int(hue);
    s = int(sat * 100);
    v = int(mx / 255.0 * 100);
}

// The seed repeated with every colour jittered, until it has `count` shades.
catalog::CatalogData millionCatalogue(int count) {
    catalog::CatalogData seed = catalog::SeedCatalog::generate();
    catalog::CatalogData big;
    // Copied shades keep their seed brand, so the brand list is taken over unchanged.
    big.brands = seed.brands;
    big.shades.reserve(static_cast<std::size_t>(count));
    catalog::SeedRandom rnd(7);
    // Ids are numbered afresh from 1, because the seed's own would repeat on every pass.
    std::int64_t id = 1;
    // Passes over the seed go on until the count is reached, and the inner check ends the last one
    // partway. The seed must hold at least one shade, or this loop would not end.
    while (static_cast<int>(big.shades.size()) < count) {
        for (const auto& s : seed.shades) {
            if (static_cast<int>(big.shades.size()) == count) break;
            catalog::CatalogShade c;
            c.colorId = id++;
            c.productType = s.productType;
            c.brand = s.brand;
            // Up to 12 steps either way per channel, so that repeated copies of a seed shade
            // spread out around it instead of piling up on one colour.
            auto jitter = [&](int v) { return std::clamp(v + rnd.pick(25) - 12, 0, 255); };
            c.color = std::uint32_t(jitter(int(s.color >> 16 & 0xFF))) << 16 |
                      std::uint32_t(jitter(int(s.color >> 8 & 0xFF))) << 8 |
                      std::uint32_t(jitter(int(s.color & 0xFF)));
            big.shades.push_back(std::move(c));
        }
    }
    return big;
}

// Collects the latency of single calls, which the library's mean cannot show, and turns them into
// counters once the loop is over.
struct Percentiles {
    std::vector<double> us;
    void add(std::chrono::steady_clock::duration d) {
        us.push_back(std::chrono::duration<double, std::micro>(d).count());
    }
    void report(benchmark::State& state) {
        if (us.empty()) return;
        std::sort(us.begin(), us.end());
        // Takes the sample at the truncated position p * n of the sorted list: with 150 samples,
        // p50 reads index 75 and p99 index 148. The min only matters for p = 1, which would point
        // one past the end.
        auto at = [&](double p) { return us[std::min(us.size() - 1, std::size_t(p * us.size()))]; };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
    }
};

// Goes round the queries, which must not be empty because of the modulo. The clock behind the
// percentiles covers match() alone, while the library's own mean also includes building the
// request, with its colour conversion and string copies.
void runMatch(benchmark::State& state, const ShadeCatalog& catalog,
              const std::vector<QueryColour>& queries, std::vector<std::string> brands) {
    Percentiles p;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const QueryColour& q = queries[i++ % queries.size()];
        MatchRequest r;
        r.makeupArea = q.area;
        hsb(q.rgb, r.hue, r.saturation, r.brightness);
        r.brands = brands;
        auto t0 = std::chrono::steady_clock::now();
        auto m = catalog.match(r);
        p.add(std::chrono::steady_clock::now() - t0);
        found += m.size();
        benchmark::DoNotOptimize(m.data());
    }
    p.report(state);
    // Mean number of matches per query, a check that the timed searches do find shades.
    state.counters["results"] = double(found) / double(state.iterations());
}

// Built on the first call and kept, since the library may enter a benchmark function several times
// while it settles the iteration count.
const ShadeCatalog& seedCatalog() {
    static ShadeCatalog c(catalog::SeedCatalog::generate());
    return c;
}

// The million shades are generated only when a benchmark that needs them first runs, so a filtered
// run on the seed alone does not pay for them.
const ShadeCatalog& bigCatalog() {
    static ShadeCatalog c(millionCatalogue(MILLION));
    return c;
}

void BM_MatchSeed(benchmark::State& state) {
    // The catalogue and queries are prepared before the timed loop is entered, and being static
    // they serve later entries too.
    static auto queries = queryColours(seedCatalog().data(), 4096);
    runMatch(state, seedCatalog(), queries, {});
}
BENCHMARK(BM_MatchSeed);

void BM_MatchSeedTwoBrands(benchmark::State& state) {
    static auto queries = queryColours(seedCatalog().data(), 4096);
    // Same queries as BM_MatchSeed, so the difference is the brand filter. The catalogue must list
    // at least five brands for index 4.
    runMatch(state, seedCatalog(), queries,
             {seedCatalog().data().brands[1], seedCatalog().data().brands[4]});
}
BENCHMARK(BM_MatchSeedTwoBrands);

void BM_MatchMillion(benchmark::State& state) {
    // Drawn from the big catalogue itself, so the near queries lie around its jittered colours
    // rather than the seed's.
    static auto queries = queryColours(bigCatalog().data(), 4096);
    runMatch(state, bigCatalog(), queries, {});
}
BENCHMARK(BM_MatchMillion)->Unit(benchmark::kMicrosecond);

void BM_MatchMillionTwoBrands(benchmark::State& state) {
    static auto queries = queryColours(bigCatalog().data(), 4096);
    runMatch(state, bigCatalog(), queries,
             {bigCatalog().data().brands[1], bigCatalog().data().brands[4]});
}
BENCHMARK(BM_MatchMillionTwoBrands)->Unit(benchmark::kMicrosecond);

// The whole remoting call as the HTTP handler runs it, on the seed catalogue.
void BM_GatewayCallSeed(benchmark::State& state) {
    static CatalogStore store; // GetMatchingColors does not touch the store
    // Declared after the store it is given, so it is also destroyed before it.
    static RemotingGateway gateway(seedCatalog(), store, "http://127.0.0.1:8080/");
    static auto queries = queryColours(seedCatalog().data(), 512);
    std::vector<std::vector<std::uint8_t>> packets;
    for (const auto& q : queries) {
        int h, s, v;
        hsb(q.rgb, h, s, v);
        using A = AmfValue;
        // Arguments are positional, so their order must stay as it is. Packets are encoded ahead
        // of the loop to keep the client's work out of the timing.
        packets.push_back(
            RemotingPacket::request("Veluna.KRDataAccess.GetMatchingColors", "/1",
                                    {A::text(q.area), A::text(""), A::integer(h), A::integer(s),
                                     A::integer(v), A::integer(15), A::integer(1), A::integer(5),
                                     A::integer(5), A::integer(5), A::text(""), A::integer(10),
                                     A::text(""), A::integer(1574)})
                .encode());
    }
    Percentiles p;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& packet = packets[i++ % packets.size()];
        auto t0 = std::chrono::steady_clock::now();
        // Timed from raw request bytes to finished reply, so comparing with BM_MatchSeed shows
        // roughly what the remoting layer adds to the match.
        auto reply = gateway.handle(packet.data(), packet.size());
        p.add(std::chrono::steady_clock::now() - t0);
        benchmark::DoNotOptimize(reply.body.data());
    }
    p.report(state);
}
BENCHMARK(BM_GatewayCallSeed);

} // namespace

BENCHMARK_MAIN();
