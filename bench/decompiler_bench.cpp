// Decoding speed of retrace6: a 64 KiB version-6 script of mixed statements, calls and
// nested if/else and while blocks, decoded in-process with its output discarded.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "decompiler/decompile.h"
#include "tests/decompiler/script_writer.h"

namespace {

using retrace6test::ScriptWriter;

// A stream that takes everything and keeps nothing, so the figure is the decoder's.
std::FILE* nullStream() {
    cookie_io_functions_t discard{};
    discard.write = [](void*, const char*, std::size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
    return fopencookie(nullptr, "w", discard);
}

testsupport::Bytes mixedScript() {
    ScriptWriter s;
    for (int n = 0; s.offset() < 65536 - 8 - 80; ++n) {
        auto elsePart = s.label(), done = s.label(), loopEnd = s.label();
        s.pushVarByte(6).pushByte(n & 0xFF).binop("==").jumpUnless(elsePart);
        s.pushVarByte(6).pushByte(1).binop("+").setVarByte(7);
        auto loopTop = s.here();
        s.pushVar(0x4000).pushByte(3).binop("<").jumpUnless(loopEnd);
        s.incVar(0x4000);
        s.pushVar(0x4000).pushVarByte(7).setArray(3);
        s.jump(loopTop);
        s.place(loopEnd).jump(done);
        s.place(elsePart).pushByte(5).pushByte(1).call(0x70, "setState");
        s.pushVarByte(9).dup().binop("*").setVarByte(9);
        s.decVar(8);
        s.place(done);
    }
    return retrace6test::scrp(s);
}

void DecodeMixedScript(benchmark::State& state) {
    const testsupport::Bytes script = mixedScript();
    std::FILE* out = nullStream();
    const decompiler::DecoderOptions options;
    for (auto _ : state) {
        const int status = decompiler::decompileScript(script, options, out);
        benchmark::DoNotOptimize(status);
    }
    std::fclose(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
    state.counters["script_bytes"] = static_cast<double>(script.size());
}
BENCHMARK(DecodeMixedScript)->Unit(benchmark::kMicrosecond);

// The same script printed to /dev/null through a file stream, as the program prints to a
// redirected standard output: every instruction that prints ends in a write(2) of its own,
// as the decode loop flushes after each, so this measures the system calls as well.
void DecodeMixedScriptToDevNull(benchmark::State& state) {
    const testsupport::Bytes script = mixedScript();
    std::FILE* out = std::fopen("/dev/null", "w");
    if (out == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    const decompiler::DecoderOptions options;
    for (auto _ : state) {
        const int status = decompiler::decompileScript(script, options, out);
        benchmark::DoNotOptimize(status);
    }
    std::fclose(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
}
BENCHMARK(DecodeMixedScriptToDevNull)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
