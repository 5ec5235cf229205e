// Cycles per second: one loopback write of a 512-frame stereo cycle at its output sample time and one
// read of the same sample times, next to a memcpy of the same 4096 bytes into a buffer and back out.
// The ratio printed is the loopback's cost in memcpy units (1.0 = as cheap as copying the bytes).
#include "LoopbackHandler.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr UInt32 kFrames = 512;
constexpr UInt32 kBytes = kFrames * tolvi_bridge::LoopbackHandler::bytesPerFrame;

std::vector<Float32> cycleSignal() {
    std::vector<Float32> s(kFrames * 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<Float32>(i % 97) / 97.0f;
    return s;
}

void loopback(benchmark::State& state) {
    auto context = std::make_shared<aspl::Context>();
    auto stream = std::make_shared<aspl::Stream>(context);
    aspl::Client client;
    tolvi_bridge::LoopbackHandler loop;
    const std::vector<Float32> out = cycleSignal();
    std::vector<Float32> in(kFrames * 2);
    Float64 t = 0;
    for (auto _ : state) {
        loop.OnWriteMixedOutput(*stream, 0, t, out.data(), kBytes);
        loop.OnReadClientInput(client, *stream, 0, t, in.data(), kBytes);
        benchmark::DoNotOptimize(in.data());
        benchmark::ClobberMemory();
        t += kFrames;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void plainMemcpy(benchmark::State& state) {
    const std::vector<Float32> out = cycleSignal();
    // A store as large as the ring, walked the same way, so both touch the same amount of memory.
    std::vector<Float32> store(static_cast<size_t>(tolvi_bridge::LoopbackHandler::ringFrames) * 2);
    std::vector<Float32> in(kFrames * 2);
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(store.data() + at, out.data(), kBytes);
        std::memcpy(in.data(), store.data() + at, kBytes);
        benchmark::DoNotOptimize(in.data());
        benchmark::ClobberMemory();
        at = (at + kFrames * 2) % store.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kBytes);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("loopback/write+read/512", loopback);
    benchmark::RegisterBenchmark("memcpy/in+out/512", plainMemcpy);
    return benchratios::runWithRatios(
        argc, argv,
        {{"loopback cost / memcpy of the same bytes", "memcpy/in+out/512", "loopback/write+read/512", 0}});
}
