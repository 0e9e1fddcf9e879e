#pragma once
// The in-memory entry point, shared by the program, scriptsplit, the tests, the
// benchmark and the fuzz harnesses.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decompiler/options.h"
#include "decompiler/output.h"

namespace decompiler {

// The most of a file that is ever decoded.
constexpr std::size_t maxScriptBytes = 65536;

struct RunResult {
    // The program's exit status: 0 after "END" and its report, 1 after every stop that
    // cuts the output short.
    int status = 0;
    // errno of the first write to a descriptor sink that failed, 0 when the whole text
    // was written. It does not change the status: the caller picks what a lost output means.
    int writeError = 0;
};

// Decompiles one script block (only its first maxScriptBytes bytes count) into `sink`.
// Stops that cut the output short: "File too small to be a script", "Unknown script
// type!", "block_stack full!", an unknown opcode and the stack errors. Every call starts
// afresh, and everything is in the sink when it returns. A descriptor that is a terminal
// gets each instruction's lines as soon as they are decoded; any other sink gets the text
// in pieces of up to Output::capacity bytes.
// With `started`, it gets the script numbers the decoded calls start by a constant (the
// number argument of each call the instruction tables flag as starting a script: never
// stopScript or isScriptRunning), each once, in the order of their first call, and none
// of what a stop leaves undecoded; the structured mode finds the same numbers.
RunResult decompileScript(std::span<const std::uint8_t> bytes, const DecoderOptions& options, Sink sink,
                          std::vector<std::int32_t>* started = nullptr);

}  // namespace decompiler
