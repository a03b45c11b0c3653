// AMF3 reply of GetMatchingColors shape: 15 records of eleven values each, in a reply packet.

#include <benchmark/benchmark.h>

#include "platform/net/RemotingPacket.h"

using namespace veluna;

namespace {

// Builds the reply body as an array of positional arrays, the input of all three benchmarks here.
// Brand, finish and "NULL" repeat in every record while colour, name, numbers and addresses
// change, so the packet mixes repeated strings, which AMF3 lets a writer send as references, with
// fresh ones.
AmfValue matchingReply() {
    std::vector<AmfValue> records;
    for (int i = 0; i < 15; ++i) {
        // Starting from 10 keeps the colour at six digits, CC3310 in the first record and CC3324
        // in the last.
        records.push_back(AmfValue::array({
            AmfValue::text("CC33" + std::to_string(10 + i)),
            AmfValue::text("Velvet Matte"),
            AmfValue::text("Shade " + std::to_string(i)),
            AmfValue::text("Brand A"),
            AmfValue::integer(1000 + i),
            AmfValue::integer(5000 + i),
            AmfValue::text("matte"),
            AmfValue::text("NULL"),
            AmfValue::text("https://www.veluna.example/buy/" + std::to_string(i)),
            AmfValue::text("https://www.veluna.example/img/" + std::to_string(i) + ".png"),
            AmfValue::text("NULL"),
        }));
    }
    return AmfValue::array(std::move(records));
}

void BM_EncodeMatchingReply(benchmark::State& state) {
    // Built once before the loop, so that only encoding is timed.
    RemotingPacket p = RemotingPacket::response("/1", matchingReply());
    for (auto _ : state) benchmark::DoNotOptimize(p.encode());
}
BENCHMARK(BM_EncodeMatchingReply);

void BM_DecodeMatchingReply(benchmark::State& state) {
    std::vector<uint8_t> bytes = RemotingPacket::response("/1", matchingReply()).encode();
    state.SetBytesProcessed(0);
    for (auto _ : state) {
        auto d = RemotingPacket::decode(bytes);
        benchmark::DoNotOptimize(d);
    }
    // The total needs the final iteration count, so it is set after the loop.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeMatchingReply);

void BM_DecodeToCoreValue(benchmark::State& state) {
    std::vector<uint8_t> bytes = RemotingPacket::response("/1", matchingReply()).encode();
    for (auto _ : state) {
        auto d = RemotingPacket::decode(bytes);
        // Decoding is repeated in each pass; the extra time over BM_DecodeMatchingReply is the
        // conversion by toValue().
        benchmark::DoNotOptimize(d.packet.messages[0].body.toValue());
    }
}
BENCHMARK(BM_DecodeToCoreValue);

} // namespace
BENCHMARK_MAIN();
