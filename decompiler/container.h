#pragma once
// Script containers. A block starts with a 4-byte ASCII tag; bytes 4 to 7 (the block
// length) are never read, decoding always runs to the end of the data read.
//   "LSCR"                    local script: tag, length, script number (1, 2 or 4 bytes
//                             by version 6, 7, 8), then the code
//   "SCRP", "ENCD", "EXCD"    tag, length, code
//   "VERB", version 8         tag, length, verb table, code
//   "VERB", versions 6 and 7  tag, length, event table, code; offsets count from the tag
#include <cstddef>
#include <cstdint>
#include <span>

namespace decompiler {

// Recognises the loaded block by its tag, prints what its header holds (the script
// number, or the VERB listing) and sets the cursor's base, statementStart and position.
// False, with nothing printed, for an unknown tag; the test is exact (lower case is unknown).
bool openContainer();

// The loaded block's size test and openContainer(), stopping the run (status 1) with "File
// too small to be a script" or "Unknown script type!" where they fail.
void openContainerOrStop();

// Version-8 verb table, from byte 8 of the block: {verb number, code offset} pairs of
// 32-bit words until a verb number 0, which stands alone. Prints "  %2d - %.4X" per entry
// with the offset less the table's length L (code offsets count from the table's start),
// and returns L, the table's length in bytes.
std::size_t listVerbTable(std::span<const std::uint8_t> table);

// Version-6/7 event table, from byte 8 of the whole block: {event byte, 16-bit offset}
// triples until an event 0. Prints "Events:" and "  %2X - %.4X" per entry; returns the
// smallest offset, but never more than 255 (255 for an empty table).
int listEvents(std::span<const std::uint8_t> block);

}  // namespace decompiler
