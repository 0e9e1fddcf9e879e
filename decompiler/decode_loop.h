#pragma once
// The decode loop and the one printer of statement lines.
#include <cstdint>
#include <optional>
#include <string_view>

namespace decompiler {

// Decodes instructions from the cursor to the end of the data read, printing every
// statement an instruction completes and the closing brace of every block it reaches.
void decodeLoop();

// After the loop: "END", then whatever the stack still holds, top first.
void reportLeftovers();

// Prints one statement line; an empty text prints nothing. `offset` -1 stands for the
// cursor's current offset, `opcode` -1 for the "**" column of lines no opcode produced,
// `depth` -1 for the current number of open blocks.
void emitLine(std::string_view text, std::int32_t offset, int opcode, int depth);

// Two spaces per level; a depth is taken as 0 to 127, so at most 254 spaces.
const char* indentFor(int depth);

// An opcode, or a sub-opcode of the descriptor named `name`, that no table holds:
// prints it with the stack count and stops the run with status 1.
[[noreturn]] void fatalUnknownOpcode(std::optional<std::string_view> name, int code);

}  // namespace decompiler
