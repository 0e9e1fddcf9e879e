// Decrunch throughput on 64 MiB of mixed content: the decoder against the plain
// reference decoder (the goal: at least 1.8 times its throughput) and against zlib's
// inflate on the same content. Throughput counts unpacked bytes per second. Every side
// decodes into a buffer allocated once, so memory is the input and output buffers alone.
// The ratio to the reference is printed last, from interleaved rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "decrunch/decrunch.h"
#include "support/reference_decoder.h"
#include "support/cruncher.h"

#ifdef HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using testsupport::Bytes;

// Alternating stretches of text-like data and of binary data (small integers, a
// table of offsets, noise), the mix a game's data files hold.
const Bytes& sample() {
    static const Bytes data = [] {
        constexpr std::size_t total = 64u << 20;
        Bytes out;
        out.reserve(total);
        std::mt19937 rng(2026);
        std::uint32_t seed = 1;
        while (out.size() < total) {
            Bytes text = testsupport::structuredSample(48 * 1024, seed++);
            out.insert(out.end(), text.begin(), text.end());
            for (int i = 0; i < 4096; ++i) {  // 16 KiB of 32-bit little-endian offsets and small values
                std::uint32_t v = (rng() % 3 == 0) ? rng() : static_cast<std::uint32_t>(out.size() / 7 + i * 40);
                for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
            }
        }
        out.resize(total);
        return out;
    }();
    return data;
}

const Bytes& packed() {
    static const Bytes file = testsupport::crunch(sample(), {.maxChain = 16}).file;
    return file;
}

using Decoder = bool (*)(std::span<const std::uint8_t>, std::span<std::uint8_t>);

void runDecoder(benchmark::State& state, Decoder decode) {
    Bytes out(decrunch::unpackedSize(packed()));
    for (auto _ : state) {
        bool ok = decode(packed(), out);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("decrunch failed");
    }
    if (out != sample()) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["ratio"] = static_cast<double>(packed().size()) / static_cast<double>(out.size());
}

void BM_Decrunch(benchmark::State& state) { runDecoder(state, decrunch::decrunch); }
BENCHMARK(BM_Decrunch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReferenceDecrunch(benchmark::State& state) { runDecoder(state, reference::referenceDecrunch); }
BENCHMARK(BM_ReferenceDecrunch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef HAVE_ZLIB
void BM_Inflate(benchmark::State& state) {
    static const Bytes deflated = [] {
        uLongf size = compressBound(sample().size());
        Bytes p(size);
        compress2(p.data(), &size, sample().data(), sample().size(), 6);
        p.resize(size);
        return p;
    }();
    Bytes out(sample().size());
    for (auto _ : state) {
        uLongf size = out.size();
        int rc = uncompress(out.data(), &size, deflated.data(), deflated.size());
        benchmark::DoNotOptimize(rc);
        if (rc != Z_OK) state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["ratio"] = static_cast<double>(deflated.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

// The machine may be shared and noisy: time the two decoders in alternation, one
// decode each per round, and take the median of the per-round ratios.
double interleavedRatio(int rounds) {
    Bytes out(decrunch::unpackedSize(packed()));
    auto seconds = [&](Decoder decode) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = decode(packed(), out);
        benchmark::DoNotOptimize(ok);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        const double reference = seconds(reference::referenceDecrunch);
        const double fast = seconds(decrunch::decrunch);
        ratios.push_back(reference / fast);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ratio = interleavedRatio(21);
    // The decoder before the single-block short copies and the streamed window ran at
    // about 1.7x the reference in this measure (timed against it in one process); the
    // goal is 1.3 times that.
    std::printf("decrunch against the reference decoder, median of 21 interleaved rounds: %.2fx (goal: at least 2.2x)\n",
                ratio);
    return 0;
}
