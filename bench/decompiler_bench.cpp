// Decoding speed of retrace6, in-process, on two 64 KiB version-6 scripts: one with the
// mix of a game's room and object scripts (tests/decompiler/script_mix.h), and one made
// of a single pattern of nested if/else and while blocks, short statements and one call.
// Goal: at least 64 MB/s of script.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "decompiler/decompile.h"
#include "tests/decompiler/script_mix.h"
#include "tests/support/script_writer.h"

namespace {

testsupport::Bytes blockHeavyScript() {
    retrace6test::ScriptWriter s;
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

void decodeInto(benchmark::State& state, decompiler::Sink out, const testsupport::Bytes& script) {
    const decompiler::DecoderOptions options;
    for (auto _ : state) {
        const int status = decompiler::decompileScript(script, options, out).status;
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
    state.counters["script_bytes"] = static_cast<double>(script.size());
}

void decodeInto(benchmark::State& state, decompiler::Sink out) { decodeInto(state, out, retrace6test::mixedScript(65536, 1)); }

void DecodeMixedScript(benchmark::State& state) {
    decodeInto(state, decompiler::Sink::discard());
}
BENCHMARK(DecodeMixedScript)->Unit(benchmark::kMicrosecond);

void DecodeBlockHeavyScript(benchmark::State& state) {
    decodeInto(state, decompiler::Sink::discard(), blockHeavyScript());
}
BENCHMARK(DecodeBlockHeavyScript)->Unit(benchmark::kMicrosecond);

// The same script printed to /dev/null through a file stream, as the program prints to a
// redirected standard output: the stream's buffer goes out in write(2)s of its size, so
// this counts those system calls as well.
void DecodeMixedScriptToDevNull(benchmark::State& state) {
    const int out = ::open("/dev/null", O_WRONLY);
    if (out < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    decodeInto(state, decompiler::Sink::descriptor(out));
    ::close(out);
}
BENCHMARK(DecodeMixedScriptToDevNull)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
