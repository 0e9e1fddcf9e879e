#pragma once
// The index file (versions 6 and 7): a flat sequence of blocks ("RNAM", "MAXS", "DROO",
// "DSCR", ...). Only "DSCR" is read; it numbers the global scripts:
//   [ count: 16-bit LE ][ count room bytes ][ count offsets: 32-bit LE ]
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
    std::size_t dscrOffset = 0;       // of the "DSCR" tag in the index file
    std::vector<std::uint8_t> rooms;  // by script number
    std::vector<std::uint32_t> offsets;
};

struct IndexReading {
    std::optional<GlobalIndex> index;  // nothing: no usable DSCR block
    std::vector<Warning> warnings;
};

// Reads the first "DSCR" block of a decrypted index file. A damaged block before it, or
// a DSCR whose count runs past its body, gives a warning and no index.
IndexReading readIndex(Bytes file);

}  // namespace gamefiles
