#pragma once
// The in-memory entry point, shared by the program, the tests, the benchmark and the
// fuzz harnesses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "decompiler/options.h"

namespace decompiler {

// The most of a file that is ever decoded.
constexpr std::size_t maxScriptBytes = 65536;

// Decompiles one script block (only its first maxScriptBytes bytes count), printing
// everything on `out`, and returns the program's exit status: 0 after "END" and its
// report, 1 after every stop that cuts the output short ("File too small to be a
// script", "Unknown script type!", "block_stack full!", an unknown opcode and the stack
// errors). Every call starts afresh. `out` is flushed before the return; a write that
// failed is left for the caller to see in ferror(out) and does not change the status.
// On a terminal each instruction's lines are flushed as they are printed.
int decompileScript(std::span<const std::uint8_t> bytes, const DecoderOptions& options, std::FILE* out);

}  // namespace decompiler
