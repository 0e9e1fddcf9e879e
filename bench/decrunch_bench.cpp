// Decrunch throughput against zlib's inflate on the same 64 MiB of mixed content.
// Throughput counts unpacked bytes per second. Both sides decode into a buffer
// allocated once, so memory is the input and output buffers alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "decrunch/decrunch.h"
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

void BM_Decrunch(benchmark::State& state) {
    static const Bytes packed = testsupport::crunch(sample(), {.maxChain = 16}).file;
    Bytes out(decrunch::unpackedSize(packed));
    for (auto _ : state) {
        bool ok = decrunch::decrunch(packed, out);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("decrunch failed");
    }
    if (out != sample()) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_Decrunch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef HAVE_ZLIB
void BM_Inflate(benchmark::State& state) {
    static const Bytes packed = [] {
        uLongf size = compressBound(sample().size());
        Bytes p(size);
        compress2(p.data(), &size, sample().data(), sample().size(), 6);
        p.resize(size);
        return p;
    }();
    Bytes out(sample().size());
    for (auto _ : state) {
        uLongf size = out.size();
        int rc = uncompress(out.data(), &size, packed.data(), packed.size());
        benchmark::DoNotOptimize(rc);
        if (rc != Z_OK) state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

BENCHMARK_MAIN();
