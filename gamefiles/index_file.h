#pragma once
// The index file: a flat sequence of blocks ("RNAM", "MAXS", "DROO", "DSCR", ... in
// versions 6 and 7; "DIRR", "DIRS", "DIRN", ... in version 8). "MAXS" tells the version
// by its body size; the script directory numbers the global scripts:
//   "DSCR"  [ count: 16-bit LE ][ count room bytes ][ count offsets: 32-bit LE ]
//   "DIRS"  [ count: 32-bit LE ][ count room bytes ][ count offsets: 32-bit LE ]
// Global script k lives in room room[k], offset[k] bytes from the start of that room's
// "ROOM" block; script 0 and unused numbers have room 0.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gamefiles/blocks.h"
#include "gamefiles/damage.h"

namespace gamefiles {

struct GlobalIndex {
    std::size_t dscrOffset = 0;       // of the "DSCR" (or "DIRS") tag in the index file
    std::uint32_t directoryTag = 0;   // tagOf("DSCR") or tagOf("DIRS")
    std::vector<std::uint8_t> rooms;  // by script number
    std::vector<std::uint32_t> offsets;
};

struct IndexReading {
    std::optional<GlobalIndex> index;  // nothing: no usable script directory
    std::optional<std::size_t> maxsBodySize;  // of the first "MAXS" before the walk stopped
    std::vector<Warning> warnings;
};

// Reads the first script directory ("DSCR" or "DIRS") of a decrypted index file, and
// the size of the "MAXS" body on the way. A damaged block, or a directory whose count
// runs past its body, gives a warning and no index.
IndexReading readIndex(Bytes file);

// Whether `tag` is one of the index file's own blocks: a data file that begins with
// one is an index given in its place.
bool isIndexTag(std::uint32_t tag);

}  // namespace gamefiles
