#include "decompiler/decompile.h"

#include "decompiler/container.h"
#include "decompiler/decode_loop.h"
#include "decompiler/run_state.h"

namespace decompiler {
namespace {

void decompileLoaded() {
    if (run.cursor.size <= 9) {
        std::fputs("File too small to be a script\n", run.out);
        return;
    }
    if (!openContainer()) {
        std::fputs("Unknown script type!\n", run.out);
        return;
    }
    decodeLoop();
    reportLeftovers();
}

}  // namespace

int decompileScript(std::span<const std::uint8_t> bytes, const DecoderOptions& options, std::FILE* out) {
    resetRun(options, out);
    run.cursor.data = bytes.data();
    run.cursor.size = bytes.size() < maxScriptBytes ? bytes.size() : maxScriptBytes;
    const int stopped = runCatchingStops(decompileLoaded);
    std::fflush(out);
    // The trees of this run go now; the cursor must not outlive the caller's bytes.
    resetRun(options, out);
    return stopped == -1 ? 0 : stopped;
}

}  // namespace decompiler
