#pragma once
// What the readers of the resource files report instead of printing: the damaged
// block, where it stands and what is wrong with it. The program words the line.
#include <cstddef>
#include <cstdint>
#include <string>

namespace gamefiles {

enum class Damage {
    // The block's structure is broken: the rest of the parent it stands in is skipped.
    SizeUnderEight,    // value: the size read
    PastParent,        // the block (or its header) ends past its parent; value: its end
    // The file's outermost block is cut or followed by more; the walk goes on.
    PastEndOfFile,     // value: the size read; the walk runs up to the cut
    BytesAfterBlock,   // value: how many bytes follow the outermost block; not read
    // The block's content cannot be used as it stands; its siblings are walked.
    CountPastBlock,    // LOFF or DSCR; value: the count read
    LoffOffsetNowhere, // value: the room, value2: the offset, where no room's ROOM block starts
    DscrOffsetNowhere, // value: how many entries, value2: the first of their script numbers
    RoomNotInLoff,     // ROOM; value: the number it gets (its room's order)
    ScriptNotInDscr,   // SCRP, not written under a script number
    NoScriptNumber,    // LSCR too short to hold its number; not written
    NoObjectNumber,    // VERB with no readable CDHD before it; value: the number it gets
};

struct Warning {
    Damage damage = Damage::SizeUnderEight;
    bool inIndex = false;     // in the index file, not the data file
    std::string tag;          // the damaged block's tag, printable (see printableTag)
    std::size_t offset = 0;   // of that tag in its file
    std::string parentTag;    // the parent it stands in; empty for the file itself
    std::size_t parentOffset = 0;
    std::uint64_t value = 0;
    std::uint64_t value2 = 0;
};

// Whether the rest of the parent was skipped after this one.
constexpr bool skipsRestOfParent(Damage d) { return d == Damage::SizeUnderEight || d == Damage::PastParent; }

}  // namespace gamefiles
