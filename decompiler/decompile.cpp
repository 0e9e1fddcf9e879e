#include "decompiler/decompile.h"

#include <unistd.h>  // isatty

#include "decompiler/container.h"
#include "decompiler/decode_loop.h"
#include "decompiler/run_state.h"

namespace decompiler {
namespace {

void decompileLoaded() {
    // The smallest compiled script is its 8-byte header and one instruction byte (an
    // exit script holding only its end, a verb table of one 0 byte): 9 bytes.
    if (run.cursor.size <= 8) {
        run.output.write("File too small to be a script\n");
        stopRun(1);
    }
    if (!openContainer()) {
        run.output.write("Unknown script type!\n");
        stopRun(1);
    }
    decodeLoop();
    reportLeftovers();
}

}  // namespace

int decompileScript(std::span<const std::uint8_t> bytes, const DecoderOptions& options, std::FILE* out) {
    resetRun(options, out);
    // Tested here, not in the reset after the run, whose errno the caller may still read
    // to name a failed write. A stream with no descriptor (a memory or cookie stream) is
    // no terminal.
    run.outIsTerminal = out != nullptr && isatty(fileno(out)) == 1;
    run.cursor.data = bytes.data();
    run.cursor.size = bytes.size() < maxScriptBytes ? bytes.size() : maxScriptBytes;
    const int stopped = runCatchingStops(decompileLoaded);
    run.output.flush();
    // The trees of this run go now; the cursor must not outlive the caller's bytes.
    resetRun(options, out);
    return stopped == -1 ? 0 : stopped;
}

}  // namespace decompiler
