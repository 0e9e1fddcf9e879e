#pragma once
// The interpreter of descriptor strings, the table form of an engine call. This is the
// grammar's one legend: the tables are written to it, and their shape tests read it.
//
// Forms (each a full-length view ending with its last NUL; the entry lists hold NULs):
//   plain      [r] letters "|" name NUL                       "rpp|getRandomNumberRange"
//   sub-opcode [r] "x" ownName NUL entry {"," entry} NUL       a script byte picks the entry
//   list       [r] "y" ownName NUL entry {"," entry} NUL       a stack list's first element picks it
//   prefixed   "m" prefix NUL "x" ownName NUL entry {"," entry} NUL   the prefix goes before the name
//   entry      selector letters "|" name                       "\x41" "pp|XY"
// "r" pushes the call as a value instead of writing it as a statement. A selector is
// one byte, any but NUL and ",", at most once in a list. Names and prefixes are printable
// ASCII without "," and "|", and never empty.
//
// Letters, each adding one argument: p pops; z pops (twice in version 6); l takes a
// stack list; s reads an inline message; w and j read a word. Arguments print
// last-added first, so stack values come out in push order.
//
// The interpreter reads any bytes without harm: an unknown letter prints an error line
// and is passed over, and a descriptor cut short ends where it ends.
#include <string_view>

#include "decompiler/tables.h"

namespace decompiler {

// Runs one descriptor with the cursor just past the opcode byte. Leaves the call in
// lineBuffer, or pushes it as a Text node for an "r" descriptor. A sub-opcode missing
// from an "x" list stops the run through fatalUnknownOpcode. Reads nothing past the end
// of `descriptor`, whatever its shape. `entries`, the index of the descriptor's entry
// list (the tables give it for their own descriptors), finds the entry without walking
// the list; without it the list is walked, to the same entry.
void runDescriptor(std::string_view descriptor, const EntryIndex* entries = nullptr);

}  // namespace decompiler
