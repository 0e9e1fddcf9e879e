/*
 * Turns one Warning record into one line of text on the given stream, with the damage kind picking
 * the wording. The record's two numbers have no fixed meaning: a size, an end offset, a count or a
 * room number, depending on the kind. Code that fills in a Warning and the format chosen here must
 * therefore agree on what each number holds.
 */
#include "gamefiles/warnings.h"

namespace gamefiles {

void printWarning(std::FILE* stream, const Warning& w, const char* file, const char* dataFile) {
    // These pointers borrow the strings inside the warning, so they are good only while it lives.
    const char* tag = w.tag.c_str();
    const char* parent = w.parentTag.c_str();
    // The casts make the arguments match %llu on platforms where a 64-bit integer is an unsigned
    // long.
    const auto value = static_cast<unsigned long long>(w.value);
    const auto value2 = static_cast<unsigned long long>(w.value2);
    // There is no default case, so a damage kind without a case here prints nothing.
    switch (w.damage) {
        case Damage::SizeUnderEight:
            // The walk leaves the parent tag empty for the outermost block, where skipping the
            // rest means the rest of the file.
            if (w.parentTag.empty()) {
                std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu has the size %llu, under 8; the rest of the file is skipped\n",
                             file, tag, w.offset, value);
            } else {
                std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu has the size %llu, under 8; the rest of \"%s\" at offset %zu is skipped\n",
                             file, tag, w.offset, value, parent, w.parentOffset);
            }
            break;
        // The value is where the block would end, not its size: size 50 at offset 100 gives 150.
        // For a header cut short, the walk passes its offset plus 8.
        case Damage::PastParent:
            if (w.parentTag.empty()) {
                std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu ends at %llu, past the end of the file; the rest of the file is skipped\n",
                             file, tag, w.offset, value);
            } else {
                std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu ends at %llu, past its parent \"%s\" at offset %zu; the rest of \"%s\" is skipped\n",
                             file, tag, w.offset, value, parent, w.parentOffset, parent);
            }
            break;
        case Damage::PastEndOfFile:
            std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu has the size %llu, past the end of the file: a cut copy, walked up to the cut\n",
                         file, tag, w.offset, value);
            break;
        case Damage::BytesAfterBlock:
            std::fprintf(stream, "scriptsplit: %s: the %llu bytes after block \"%s\" at offset %zu are not read\n", file,
                         value, tag, w.offset);
            break;
        case Damage::CountPastBlock:
            std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu: its count %llu runs past the block; it is not used\n",
                         file, tag, w.offset, value);
            break;
        // Printed once per unmatched entry; the tag and offset are those of LOFF itself, the
        // values come from the entry.
        case Damage::LoffOffsetNowhere:
            std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu: room %llu's offset %llu is where no room's ROOM block starts\n",
                         file, tag, w.offset, value, value2);
            break;
        // One line covers all such entries: if scripts 7, 9 and 12 are unmatched, the values are 3
        // and 7.
        case Damage::DscrOffsetNowhere:
            std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu: %llu entries point at no SCRP block of %s (the first: script %llu)\n",
                         file, tag, w.offset, value, dataFile, value2);
            break;
        case Damage::RoomNotInLoff:
            std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu is not listed in LOFF; its room is numbered %llu by its order\n",
                         file, tag, w.offset, value);
            break;
        // The offset is passed twice because it also stands in for the missing number in the
        // output name.
        case Damage::ScriptNotInDscr:
            std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu is not listed in the index's DSCR; written as global/unlisted-%zu\n",
                         file, tag, w.offset, w.offset);
            break;
        case Damage::NoScriptNumber:
            std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu is too short to hold its script number; not written\n",
                         file, tag, w.offset);
            break;
        case Damage::NoObjectNumber:
            std::fprintf(stream, "scriptsplit: %s: block \"%s\" at offset %zu: its object has no readable CDHD before it; numbered %llu by its order in the room\n",
                         file, tag, w.offset, value);
            break;
    }
}

}  // namespace gamefiles
