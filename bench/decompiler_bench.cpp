// Decoding speed of retrace6, in-process, on two 64 KiB version-6 scripts: one with the
// mix of a game's room and object scripts (tests/decompiler/script_mix.h), and one made
// of a single pattern of nested if/else and while blocks, short statements and one call;
// and the same two in the structured mode (its pre-pass runs the decoders over the whole
// script before printing), and a third script of switches, do-loops, ?:, breaks and
// overrides in the structured mode alone (the plain mode stops early on it).
// Goals: at least 64 MB/s of script; the structured mode at least half the plain speed
// on the same script.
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

// About 64 KiB of the generator's nested structured shapes, in an SCRP block.
testsupport::Bytes structuredShapesScript() {
    testsupport::Bytes code;
    for (std::uint32_t seed = 1; code.size() < 60000; ++seed) {
        retrace6test::StructuredMix mix(seed);
        testsupport::Bytes more = mix.code(12);
        more.pop_back();  // its stop: the pieces run on into each other
        if (code.size() + more.size() > 65536 - 9) break;
        code.insert(code.end(), more.begin(), more.end());
    }
    code.push_back(0x65);
    return retrace6test::scrp(code);
}

decompiler::DecoderOptions structured() {
    decompiler::DecoderOptions options;
    options.structured = true;
    return options;
}

void decodeInto(benchmark::State& state, decompiler::Sink out, const testsupport::Bytes& script,
                const decompiler::DecoderOptions& options = {}) {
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

void DecodeMixedScriptStructured(benchmark::State& state) {
    decodeInto(state, decompiler::Sink::discard(), retrace6test::mixedScript(65536, 1), structured());
}
BENCHMARK(DecodeMixedScriptStructured)->Unit(benchmark::kMicrosecond);

void DecodeBlockHeavyScriptStructured(benchmark::State& state) {
    decodeInto(state, decompiler::Sink::discard(), blockHeavyScript(), structured());
}
BENCHMARK(DecodeBlockHeavyScriptStructured)->Unit(benchmark::kMicrosecond);

void DecodeStructuredShapesStructured(benchmark::State& state) {
    decodeInto(state, decompiler::Sink::discard(), structuredShapesScript(), structured());
}
BENCHMARK(DecodeStructuredShapesStructured)->Unit(benchmark::kMicrosecond);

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
