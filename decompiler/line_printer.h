#pragma once
// The one printer of statement lines. Everything that builds a statement sits above it:
// the decode loop hands it each finished line, with the line's offset, opcode and depth.
#include <cstdint>
#include <string_view>

namespace decompiler {

// Prints one statement line; an empty text prints nothing. `offset` -1 stands for the
// cursor's current offset, `opcode` -1 for the "**" column of lines no opcode produced,
// `depth` -1 for the current number of open blocks.
void emitLine(std::string_view text, std::int32_t offset, int opcode, int depth);

// Two spaces per level; a depth is taken as 0 to 127, so at most 254 spaces.
const char* indentFor(int depth);

}  // namespace decompiler
