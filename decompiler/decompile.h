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
// everything on `out`, and returns the program's exit status. Every call starts afresh.
int decompileScript(std::span<const std::uint8_t> bytes, const DecoderOptions& options, std::FILE* out);

}  // namespace decompiler
