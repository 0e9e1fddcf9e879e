// Decoding speed of retrace6: a 64 KiB version-6 script with the mix of a game's room
// and object scripts (tests/decompiler/script_mix.h), decoded in-process. Goal: at least
// 64 MB/s of script in the first benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "decompiler/decompile.h"
#include "tests/decompiler/script_mix.h"

namespace {

// A stream that takes everything and keeps nothing, so the figure is the decoder's.
std::FILE* nullStream() {
    cookie_io_functions_t discard{};
    discard.write = [](void*, const char*, std::size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
    return fopencookie(nullptr, "w", discard);
}

void decodeInto(benchmark::State& state, std::FILE* out) {
    const testsupport::Bytes script = retrace6test::mixedScript(65536, 1);
    const decompiler::DecoderOptions options;
    for (auto _ : state) {
        const int status = decompiler::decompileScript(script, options, out);
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
    state.counters["script_bytes"] = static_cast<double>(script.size());
}

void DecodeMixedScript(benchmark::State& state) {
    std::FILE* out = nullStream();
    decodeInto(state, out);
    std::fclose(out);
}
BENCHMARK(DecodeMixedScript)->Unit(benchmark::kMicrosecond);

// The same script printed to /dev/null through a file stream, as the program prints to a
// redirected standard output: the stream's buffer goes out in write(2)s of its size, so
// this counts those system calls as well.
void DecodeMixedScriptToDevNull(benchmark::State& state) {
    std::FILE* out = std::fopen("/dev/null", "w");
    if (out == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    decodeInto(state, out);
    std::fclose(out);
}
BENCHMARK(DecodeMixedScriptToDevNull)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
