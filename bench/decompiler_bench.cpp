// Decoding speed of retrace6, in-process, on version-6 scripts:
//   DecodeCompiled/SIZE   scripts shaped like compiled room and object scripts (nested
//                         blocks, else-if chains, calls with argument lists, dialogue and
//                         object names; tests/decompiler/script_mix.h), SIZE bytes each.
//                         Each round decodes a set of different scripts, at least 256 KiB
//                         in all: a script decoded again and again is learnt by the
//                         processor's branch predictor, which makes small scripts look
//                         cheaper per byte than any real run of many scripts finds them.
//   DecodeCompiledRepeated/SIZE   one such script, again and again: the predictor's gain.
//   DecodeMixedScript, DecodeBlockHeavyScript   64 KiB of the older mix and of one
//                         pattern of nested if/else and while blocks.
//   DecodeCompiledToDevNull   64 KiB scripts written to /dev/null through a descriptor,
//                         as the program writes a redirected standard output.
//   ...Structured         the same in the structured mode (its pre-pass runs the decoders
//                         over the whole script before printing), and a script of switches,
//                         do-loops, ?:, breaks and overrides in that mode alone (the plain
//                         mode stops early on it).
// Goals: at least 100 MB/s on 64 KiB compiled scripts; the cost per byte within 1.2x
// from 2 KiB to 64 KiB; the structured mode at least half the plain speed on the same
// scripts. The runs are repeated (7 times unless --benchmark_repetitions
// says otherwise) in random interleaving; the medians count, and the summary after the
// table gives each goal's figure, the per-byte ratio last.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "decompiler/decompile.h"
#include "tests/decompiler/script_mix.h"
#include "tests/support/script_writer.h"

namespace {

using testsupport::Bytes;

constexpr std::int64_t compiledSizes[] = {2048, 4096, 8192, 16384, 32768, 65536};
constexpr std::size_t setBytes = 256 * 1024;

// Different scripts of `size` bytes, at least setBytes in all.
std::vector<Bytes> compiledSet(std::size_t size) {
    std::vector<Bytes> set;
    const std::size_t count = std::max<std::size_t>(4, setBytes / size);
    for (std::size_t i = 0; i < count; ++i) set.push_back(retrace6test::compiledScript(size, static_cast<std::uint32_t>(1000 + i)));
    return set;
}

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

// Decodes every script of `set` once a round into `sink`.
void decodeAll(benchmark::State& state, const std::vector<Bytes>& set, decompiler::Sink sink,
               const decompiler::DecoderOptions& options = {}) {
    std::size_t bytes = 0;
    for (const Bytes& script : set) bytes += script.size();
    for (auto _ : state) {
        for (const Bytes& script : set) {
            const int status = decompiler::decompileScript(script, options, sink).status;
            benchmark::DoNotOptimize(status);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void DecodeCompiled(benchmark::State& state) {
    decodeAll(state, compiledSet(static_cast<std::size_t>(state.range(0))), decompiler::Sink::discard());
}
BENCHMARK(DecodeCompiled)->ArgName("size")->Arg(2048)->Arg(4096)->Arg(8192)->Arg(16384)->Arg(32768)->Arg(65536)
    ->Unit(benchmark::kMicrosecond);

void DecodeCompiledRepeated(benchmark::State& state) {
    decodeAll(state, {retrace6test::compiledScript(static_cast<std::size_t>(state.range(0)), 1000)},
              decompiler::Sink::discard());
}
BENCHMARK(DecodeCompiledRepeated)->ArgName("size")->Arg(2048)->Arg(65536)->Unit(benchmark::kMicrosecond);

void DecodeMixedScript(benchmark::State& state) {
    decodeAll(state, {retrace6test::mixedScript(65536, 1)}, decompiler::Sink::discard());
}
BENCHMARK(DecodeMixedScript)->Unit(benchmark::kMicrosecond);

void DecodeBlockHeavyScript(benchmark::State& state) {
    decodeAll(state, {blockHeavyScript()}, decompiler::Sink::discard());
}
BENCHMARK(DecodeBlockHeavyScript)->Unit(benchmark::kMicrosecond);

void DecodeCompiledStructured(benchmark::State& state) {
    decodeAll(state, compiledSet(65536), decompiler::Sink::discard(), structured());
}
BENCHMARK(DecodeCompiledStructured)->Unit(benchmark::kMicrosecond);

void DecodeMixedScriptStructured(benchmark::State& state) {
    decodeAll(state, {retrace6test::mixedScript(65536, 1)}, decompiler::Sink::discard(), structured());
}
BENCHMARK(DecodeMixedScriptStructured)->Unit(benchmark::kMicrosecond);

void DecodeBlockHeavyScriptStructured(benchmark::State& state) {
    decodeAll(state, {blockHeavyScript()}, decompiler::Sink::discard(), structured());
}
BENCHMARK(DecodeBlockHeavyScriptStructured)->Unit(benchmark::kMicrosecond);

void DecodeStructuredShapesStructured(benchmark::State& state) {
    decodeAll(state, {structuredShapesScript()}, decompiler::Sink::discard(), structured());
}
BENCHMARK(DecodeStructuredShapesStructured)->Unit(benchmark::kMicrosecond);

void DecodeCompiledToDevNull(benchmark::State& state) {
    const int out = ::open("/dev/null", O_WRONLY);
    if (out < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    decodeAll(state, compiledSet(65536), decompiler::Sink::descriptor(out));
    ::close(out);
}
BENCHMARK(DecodeCompiledToDevNull)->Unit(benchmark::kMicrosecond);

// The console table as usual, keeping the median rate of each benchmark for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) medians[run.run_name.function_name + "/" + run.run_name.args] = rate->second;
        }
    }
    std::map<std::string, double> medians;  // bytes a second, by "name/args"
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = {argv[0]};
    std::string repetitions = "--benchmark_repetitions=7", interleaving = "--benchmark_enable_random_interleaving=true";
    args.push_back(repetitions.data());
    args.push_back(interleaving.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);  // later flags win
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double cheapest = 0, dearest = 0;  // nanoseconds a byte
    for (const std::int64_t size : compiledSizes) {
        const auto found = reporter.medians.find("DecodeCompiled/size:" + std::to_string(size));
        if (found == reporter.medians.end()) continue;
        const double perByte = 1e9 / found->second;
        std::printf("compiled scripts of %6lld bytes: %6.1f MB/s, %.2f ns a byte\n", static_cast<long long>(size),
                    found->second / 1e6, perByte);
        if (cheapest == 0 || perByte < cheapest) cheapest = perByte;
        if (perByte > dearest) dearest = perByte;
    }
    const auto& m = reporter.medians;
    for (const char* plain : {"DecodeCompiled/size:65536", "DecodeMixedScript/", "DecodeBlockHeavyScript/"}) {
        const std::string name = plain;
        const std::string base = name.substr(0, name.find('/'));
        const auto structuredRate = m.find(base + "Structured/"), plainRate = m.find(name);
        if (structuredRate == m.end() || plainRate == m.end()) continue;
        std::printf("structured mode, %s: %.2fx the plain speed (goal at least 0.5x)\n", base.c_str(),
                    structuredRate->second / plainRate->second);
    }
    if (const auto big = m.find("DecodeCompiled/size:65536"); big != m.end()) {
        std::printf("64 KiB compiled scripts: %.1f MB/s (goal at least 100 MB/s)\n", big->second / 1e6);
    }
    if (cheapest > 0) {
        std::printf("cost a byte, dearest size to cheapest, 2 to 64 KiB: %.2fx (goal at most 1.2x)\n", dearest / cheapest);
    }
    return 0;
}
