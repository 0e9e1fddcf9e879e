#include "decompiler/run_state.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace decompiler {

RunState run;

void resetRun(const DecoderOptions& options, Sink sink) {
    // A fresh value, built where the old one stood: no field can keep what a run left.
    // (Default-initialised, not value-initialised: the buffers' bytes are not cleared.)
    std::destroy_at(&run);
    ::new (&run) RunState;
    run.options = options;
    run.output.attach(sink);
    run.cursor.wordBytes = options.version == ScriptVersion::V8 ? 4 : 2;
}

void stopRun(int status) {
    run.output.flush();
    if (run.stopTarget != nullptr) {
        run.stopStatus = status;
        std::longjmp(*run.stopTarget, 1);
    }
    std::exit(status);
}

void fatalUnknownOpcode(std::optional<std::string_view> name, int code) {
    if (name) {
        run.output.print("Unknown opcode %.*s:0x%x (stack count %d)\n", static_cast<int>(name->size()),
                         name->data(), static_cast<unsigned>(code), run.stack.count);
    } else {
        run.output.print("Unknown opcode 0x%x (stack count %d)\n", static_cast<unsigned>(code), run.stack.count);
    }
    stopRun(1);
}

std::optional<int> runCatchingStops(void (*body)()) {
    std::jmp_buf target;
    std::jmp_buf* const outer = run.stopTarget;
    run.stopTarget = &target;
    if (setjmp(target) != 0) {
        run.stopTarget = outer;
        return run.stopStatus;
    }
    body();
    run.stopTarget = outer;
    return std::nullopt;
}

}  // namespace decompiler
