#pragma once
// Everything one decompiler run reads and changes, in one place, with the reset that
// tests and fuzzers call between runs and the one exit that every stop goes through.
#include <csetjmp>
#include <optional>
#include <string_view>
#include <vector>

#include "decompiler/control_flow.h"
#include "decompiler/eval_stack.h"
#include "decompiler/node_store.h"
#include "decompiler/options.h"
#include "decompiler/output.h"
#include "decompiler/script_cursor.h"
#include "decompiler/structure.h"
#include "decompiler/text_buffer.h"

namespace decompiler {

struct RunState {
    DecoderOptions options;
    Output output;  // every print of the run
    // A terminal shows each line as its instruction is decoded; any other sink gets what
    // is gathered when it fills, at a stop and at the end.
    bool outIsTerminal = false;

    ScriptCursor cursor;
    TextBuffer lineBuffer;     // the statement the current instruction builds
    TextBuffer messageBuffer;  // the inline message being read

    NodeStore nodes;
    EvalStack stack;
    int dupCounter = 0;  // the last dup number handed out

    BlockStack blocks;
    WaitingElse waitingElse;
    bool elseIfMark = false;  // the statement being printed opened an else-if (or closed a do-loop)

    Structure structure;  // the structured mode's plan, and the pre-pass that makes it

    // Where the decode loops note the scripts that calls start by a constant, or null.
    std::vector<std::int32_t>* startedScripts = nullptr;

    // Where stopRun() goes: set while runCatchingStops() runs its body.
    std::jmp_buf* stopTarget = nullptr;
    int stopStatus = 0;
};

extern RunState run;

// Starts the run state afresh (freeing every node of an earlier run, forgetting output
// not yet handed to its sink) and sets the switches, the word width of the version and
// the sink.
void resetRun(const DecoderOptions& options, Sink sink);

// Ends the run with an exit status: flushes everything printed, then returns to the
// runCatchingStops() that is running, or ends the program when there is none.
// Frames between the two must hold no objects with destructors.
[[noreturn]] void stopRun(int status);

// An opcode, or a sub-opcode of the descriptor named `name`, that no table holds:
// prints it with the stack count and stops the run with status 1.
[[noreturn]] void fatalUnknownOpcode(std::optional<std::string_view> name, int code);

// Runs `body`; returns the status of the stop that ended it, or nothing when it returned.
std::optional<int> runCatchingStops(void (*body)());

}  // namespace decompiler
