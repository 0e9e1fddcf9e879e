#include "decompiler/run_state.h"

#include <cstdlib>

namespace decompiler {

RunState run;

void resetRun(const DecoderOptions& options, std::FILE* out) {
    run.options = options;
    run.out = out;
    run.output.attach(out);
    run.outIsTerminal = false;
    run.cursor = ScriptCursor{};
    run.cursor.wordBytes = options.version == ScriptVersion::V8 ? 4 : 2;
    run.lineBuffer.clear();
    run.messageBuffer.clear();
    run.stack.count = 0;  // the nodes it held go with the store
    run.nodes.clear();
    run.dupCounter = 0;
    run.blocks.count = 0;
    run.waitingElse = WaitingElse{};
    run.elseIfMark = false;
    run.stopTarget = nullptr;
    run.stopStatus = 0;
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

int runCatchingStops(void (*body)()) {
    std::jmp_buf target;
    std::jmp_buf* const outer = run.stopTarget;
    run.stopTarget = &target;
    if (setjmp(target) != 0) {
        run.stopTarget = outer;
        return run.stopStatus;
    }
    body();
    run.stopTarget = outer;
    return -1;
}

}  // namespace decompiler
