#include "decompiler/decompile.h"

#include <unistd.h>  // isatty

#include "decompiler/container.h"
#include "decompiler/decode_loop.h"
#include "decompiler/run_state.h"

namespace decompiler {
namespace {

void decompileLoaded() {
    openContainerOrStop();
    decodeLoop();
    reportLeftovers();
}

}  // namespace

RunResult decompileScript(std::span<const std::uint8_t> bytes, const DecoderOptions& options, Sink sink,
                          std::vector<std::int32_t>* started) {
    resetRun(options, sink);
    if (started != nullptr) started->clear();
    run.startedScripts = started;
    // A memory sink, or a descriptor of a file or pipe, is no terminal.
    run.outIsTerminal = sink.text() == nullptr && sink.fd() >= 0 && isatty(sink.fd()) == 1;
    run.cursor.data = bytes.data();
    run.cursor.size = bytes.size() < maxScriptBytes ? bytes.size() : maxScriptBytes;
    const std::optional<int> stopped = runCatchingStops(decompileLoaded);
    run.output.flush();
    const RunResult result{stopped.value_or(0), run.output.writeError()};
    // The trees of this run go now; the cursor must not outlive the caller's bytes.
    resetRun(options, Sink::discard());
    return result;
}

}  // namespace decompiler
