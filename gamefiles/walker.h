#pragma once
// The walk over a decrypted data file, from its outermost block down to the scripts:
//   outermost ("LECF" in versions 6 and 7)
//     "LOFF"  [ count: byte ][ count x { room: byte, ROOM offset: 32-bit LE } ]
//     "LFLF"  one per room
//       "ROOM"
//         "OBCD"  per object: "CDHD" (the object's number), "VERB" (its code), "OBNA"
//         "EXCD", "ENCD", "LSCR"    the room's exit, entry and local scripts
//         "RMSC"  (version 8) holds the room's "EXCD", "ENCD" and "LSCR"
//       "SCRP"    the global scripts; sounds, costumes and the rest are passed over
// Every step moves forward by a block's size of at least 8, within its parent, so the
// walk ends and reads nothing outside the file. It descends only along this tree, so it
// never goes deeper than five levels, whatever the file nests.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "decompiler/options.h"
#include "gamefiles/blocks.h"
#include "gamefiles/damage.h"
#include "gamefiles/index_file.h"

namespace gamefiles {

enum class ScriptKind { Global, Local, Entry, Exit, Verbs };

struct FoundScript {
    ScriptKind kind = ScriptKind::Global;
    std::size_t roomOrdinal = 0;   // the LFLF it stands in, from 1 in file order
    std::uint32_t room = 0;        // the room's number: from LOFF, else its ordinal
    // The script's number (global: from the index, or by order from 1; local: from its
    // header) or the object's (verbs); nothing for entry and exit scripts and for a
    // global script the index does not list.
    std::optional<std::uint32_t> number;
    BlockHeader block;
    // The whole block as it stands in the file, still under WalkOptions::key: once
    // decrypted, a valid input for the decompiler.
    Bytes bytes;
};

class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    // A room is about to be walked: `ordinal` of `total` LFLF blocks.
    virtual void room(std::size_t ordinal, std::size_t total) { (void)ordinal, (void)total; }
    // False stops the walk (the script could not be written).
    virtual bool script(const FoundScript& found) = 0;
    virtual void warning(const Warning& warning) = 0;
    // The file holds no "LOFF": rooms are numbered by their order from 1.
    virtual void noRoomOffsets() {}
};

struct WalkOptions {
    decompiler::ScriptVersion version = decompiler::ScriptVersion::V6;
    // The XOR key the file is encrypted with. The walk decrypts only the few bytes it
    // reads, so the file can stay as it was mapped.
    std::uint8_t key = 0;
    // Numbers the global scripts; without one they are numbered by their order from 1.
    const GlobalIndex* index = nullptr;
};

// Walks the whole file (as it stands on disk, under options.key), reporting every script and every damaged block in file order
// (and, at the end, the LOFF and DSCR entries that pointed at no block). False when
// the visitor stopped it.
bool walkDataFile(Bytes file, const WalkOptions& options, WalkVisitor& visitor);

}  // namespace gamefiles
