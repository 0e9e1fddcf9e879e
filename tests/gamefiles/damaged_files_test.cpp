// Damaged and hostile data and index files: one warning line per damaged block, the
// rest of its parent skipped, everything after that parent still written, status 1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/script_writer.h"
#include "game_writer.h"
#include "split_check.h"

namespace scriptsplittest {
namespace {

using retrace6test::ScriptWriter;

// The number n goes into the bytecode, so scripts made with different numbers have different bytes
// and cannot be swapped unnoticed where their bytes are compared.
Bytes code(int n) {
    ScriptWriter s;
    s.pushByte(n).pushByte(1).call(0x70, "setState");
    return s.code();
}

// Rooms 11, 12 and 13, each with room scripts and a global script (1, 2, 3 by the index).
GameWriter threeRooms() {
    GameWriter g(6);
    g.room(11).entry(code(1)).local(10, code(2)).global(1, code(3));
    // The order of the calls matters: inside this ROOM the object comes first, then EXCD, then
    // LSCR. Damage to EXCD therefore costs the exit and local scripts but not the verbs, and the
    // global script lies outside ROOM, where the walk picks up again.
    g.room(12).object(5, verbsV6({{1, code(4)}})).exit(code(5)).local(20, code(6)).global(2, code(7));
    g.room(13).entry(code(8)).global(3, code(9));
    return g;
}

// Where the n-th (from 0) block with this tag starts in a file.
std::size_t nth(const Bytes& file, std::string_view tag, int n) {
    // A plain search through the bytes, not a walk over blocks, so it also works on damaged files;
    // a payload that held the same letters would count as a match. n goes down only on a match:
    // with n = 1 the first match leaves 0 and the second is returned. A tag may have at most four
    // letters, or the comparison could read past the end.
    for (std::size_t at = 0; at + 4 <= file.size(); ++at) {
        if (std::equal(tag.begin(), tag.end(), file.begin() + static_cast<std::ptrdiff_t>(at)) && n-- == 0) return at;
    }
    throw std::logic_error("no such block");
}
// The size field of the block whose tag is at `at`.
void setSize(Bytes& file, std::size_t at, std::uint32_t v) {
    // Block sizes are stored high byte first: the shifts are 24, 16, 8 and 0. The value counts the
    // 8 header bytes too.
    for (int i = 0; i < 4; ++i) file[at + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint32_t sizeAt(const Bytes& file, std::size_t at) {
    // Each byte is widened before its shift, as a byte of 0x80 or more moved up by 24 would not
    // fit a signed int.
    return std::uint32_t{file[at + 4]} << 24 | std::uint32_t{file[at + 5]} << 16 | std::uint32_t{file[at + 6]} << 8 |
           file[at + 7];
}
// Expected messages take their offsets from the generated file, so they hold no fixed positions
// that a change in GameWriter's layout would make stale.
std::string at(std::size_t n) { return std::to_string(n); }

// The rows stand in the order of the blocks in the data file, and cases pick them by position: 0
// to 2 are room 11, 3 to 6 room 12, 7 and 8 room 13. A new script in threeRooms needs its row at
// the right place here, and those positions looked at again.
const std::vector<std::string> everything = {
    "entry 11 - room-011/entry.txt",
    "local 11 10 room-011/local-0010.txt",
    "global 11 1 global/script-0001.txt",
    "verbs 12 5 room-012/object-0005-verbs.txt",
    "exit 12 - room-012/exit.txt",
    "local 12 20 room-012/local-0020.txt",
    "global 12 2 global/script-0002.txt",
    "entry 13 - room-013/entry.txt",
    "global 13 3 global/script-0003.txt",
};
// Works on its own copy, so the shared list stays whole. A row in gone that matches nothing is
// passed over in silence; a misspelt one then shows up as a difference in the listing.
std::vector<std::string> without(std::vector<std::string> rows, const std::vector<std::string>& gone) {
    for (const auto& g : gone) rows.erase(std::remove(rows.begin(), rows.end(), g), rows.end());
    return rows;
}

// Standard error is compared as a whole, so a second message about the same damage fails a case
// just as a missing one does.
struct Case {
    Bytes data;          // plain; written XORed with 0x69 as GAME.001
    Bytes index;         // plain; written XORed as GAME.000
    std::string err;     // all of standard error
    std::vector<std::string> written;
};

TEST(DamagedFiles, EachDamageIsToldOnceAndTheWalkGoesOn) {
    const std::string w = "scriptsplit: GAME.001: ";
    const struct {
        const char* why;
        // Called inside the loop, after SCOPED_TRACE, so a failure while the files are built is
        // reported with its row. The functions hold w by reference and must not outlive this test.
        std::function<Case()> make;
    } cases[] = {
        {"a size under 8: the rest of ROOM is skipped; room 12's global script and room 13 are still written",
         [&] {
             GameWriter g = threeRooms();
             Case c{g.data(), g.index(), "", {}};
             const std::size_t excd = nth(c.data, "EXCD", 0), room = nth(c.data, "ROOM", 1);
             // A size of 4 cannot even cover the block's own header, so it gives no place for the
             // next block. The size of ROOM is still good, which is why the walk can go on behind
             // it.
             setSize(c.data, excd, 4);
             c.err = w + "block \"EXCD\" at offset " + at(excd) + " has the size 4, under 8; the rest of \"ROOM\" at offset " +
                     at(room) + " is skipped\n";
             c.written = without(everything, {"exit 12 - room-012/exit.txt", "local 12 20 room-012/local-0020.txt"});
             return c;
         }},
        {"a child running past its parent",
         [&] {
             GameWriter g = threeRooms();
             Case c{g.data(), g.index(), "", {}};
             const std::size_t lscr = nth(c.data, "LSCR", 1), room = nth(c.data, "ROOM", 1);
             // This LSCR is the last block in room 12's ROOM, so one byte more is the smallest
             // overrun there is. The message below reads the size back after the change and so
             // gives the damaged end.
             setSize(c.data, lscr, sizeAt(c.data, lscr) + 1);
             c.err = w + "block \"LSCR\" at offset " + at(lscr) + " ends at " + at(lscr + sizeAt(c.data, lscr)) +
                     ", past its parent \"ROOM\" at offset " + at(room) + "; the rest of \"ROOM\" is skipped\n";
             c.written = without(everything, {"local 12 20 room-012/local-0020.txt"});
             return c;
         }},
        {"a room running past the data file's block loses the rooms after it",
         [&] {
             GameWriter g = threeRooms();
             Case c{g.data(), g.index(), "", {}};
             const std::size_t lflf = nth(c.data, "LFLF", 1);
             // Added to the block's offset this passes the largest signed 32-bit number; an end
             // kept in such a type would turn negative and seem to fit.
             setSize(c.data, lflf, 0x7FFFFFF0);
             c.err = w + "block \"LFLF\" at offset " + at(lflf) + " ends at " + at(lflf + 0x7FFFFFF0) +
                     ", past its parent \"LECF\" at offset 0; the rest of \"LECF\" is skipped\n";
             // The index still lists scripts 2 and 3, now out of reach, yet no further warning is
             // expected for them.
             c.written = {everything[0], everything[1], everything[2]};
             return c;
         }},
        {"a header cut by the end of its parent",
         [&] {
             GameWriter g = threeRooms();
             // The tag is whole but only one byte of the size is there, so the size cannot be
             // read; the end in the message is the 8 bytes that a header needs.
             g.roomBlock(Bytes{'A', 'B', 'C', 'D', 0});  // in room 13, after ENCD
             Case c{g.data(), g.index(), "", {}};
             const std::size_t cut = nth(c.data, "ABCD", 0), room = nth(c.data, "ROOM", 2);
             c.err = w + "block \"ABCD\" at offset " + at(cut) + " ends at " + at(cut + 8) +
                     ", past its parent \"ROOM\" at offset " + at(room) + "; the rest of \"ROOM\" is skipped\n";
             c.written = everything;
             return c;
         }},
        {"a header cut inside its tag shows only the bytes inside its parent",
         [&] {
             GameWriter g = threeRooms();
             // The file goes on after these two bytes, but what follows lies outside ROOM, so a
             // tag read as four bytes would show letters of another block.
             g.roomBlock(Bytes{'Z', 'Q'});  // the last 2 bytes of room 13's ROOM
             Case c{g.data(), g.index(), "", {}};
             const std::size_t cut = nth(c.data, "ZQ", 0), room = nth(c.data, "ROOM", 2);
             c.err = w + "block \"ZQ\" at offset " + at(cut) + " ends at " + at(cut + 8) +
                     ", past its parent \"ROOM\" at offset " + at(room) + "; the rest of \"ROOM\" is skipped\n";
             c.written = everything;
             return c;
         }},
        {"a tag of control bytes is printed escaped",
         [&] {
             GameWriter g = threeRooms();
             Case c{g.data(), g.index(), "", {}};
             // Both offsets are looked up before the tag is overwritten; afterwards a search for
             // EXCD would find nothing and throw.
             const std::size_t excd = nth(c.data, "EXCD", 0), room = nth(c.data, "ROOM", 1);
             const Bytes tag = {0x1B, '[', '2', 'J'};
             std::copy(tag.begin(), tag.end(), c.data.begin() + static_cast<std::ptrdiff_t>(excd));
             // With size 0 a walk that steps on by the size would stay at this block for ever.
             setSize(c.data, excd, 0);
             c.err = w + "block \"\\x1b[2J\" at offset " + at(excd) + " has the size 0, under 8; the rest of \"ROOM\" at offset " +
                     at(room) + " is skipped\n";
             c.written = without(everything, {"exit 12 - room-012/exit.txt", "local 12 20 room-012/local-0020.txt"});
             return c;
         }},
        {"a cut copy is walked up to the cut",
         [&] {
             GameWriter g = threeRooms();
             Case c{g.data(), g.index(), "", {}};
             const std::size_t lflf = nth(c.data, "LFLF", 2);
             // Taken before the cut, because LECF and the last LFLF both end where the whole file
             // ended, and both messages name that number.
             const auto full = static_cast<std::uint32_t>(c.data.size());
             c.data.resize(nth(c.data, "SCRP", 2) + 3);  // within room 13's global script
             c.err = w + "block \"LECF\" at offset 0 has the size " + at(full) +
                     ", past the end of the file: a cut copy, walked up to the cut\n" + w + "block \"LFLF\" at offset " +
                     at(lflf) + " ends at " + at(full) + ", past its parent \"LECF\" at offset 0; the rest of \"LECF\" is skipped\n";
             // Room 13's entry script lies wholly before the cut, but it goes too: its LFLF runs
             // past the cut and is skipped as one piece.
             c.written = without(everything, {everything[7], everything[8]});
             return c;
         }},
        {"bytes after the data file's block",
         [&] {
             GameWriter g = threeRooms();
             Case c{g.data(), g.index(), "", {}};
             c.data.insert(c.data.end(), 5, 0);
             c.err = w + "the 5 bytes after block \"LECF\" at offset 0 are not read\n";
             c.written = everything;
             return c;
         }},
        {"a LOFF whose count runs past it: rooms numbered by order, so the index finds no script",
         [&] {
             // There are no global scripts here because the index finds them through their room;
             // with rooms renumbered to 1 and 2 they would add warnings of their own, as the next
             // case shows.
             GameWriter g(6);
             g.room(11).entry(code(1));
             g.room(12).exit(code(2));
             Case c{g.data(), g.index(), "", {}};
             const std::size_t loff = nth(c.data, "LOFF", 0);
             // The first payload byte is the count. 200 entries of 5 bytes need 1000 bytes, and
             // the block holds two entries.
             c.data[loff + 8] = 200;
             c.err = w + "block \"LOFF\" at offset " + at(loff) + ": its count 200 runs past the block; it is not used\n";
             c.written = {"entry 1 - room-001/entry.txt", "exit 2 - room-002/exit.txt"};
             return c;
         }},
        {"a LOFF offset that points at no ROOM",
         [&] {
             GameWriter g = threeRooms();
             Case c{g.data(), g.index(), "", {}};
             const std::size_t loff = nth(c.data, "LOFF", 0), room = nth(c.data, "ROOM", 1);
             // Steps over the header (8), the count (1), room 11's entry (5) and room 12's number
             // (1), which gives byte 15. The four offset bytes are stored low byte first, unlike
             // block sizes.
             c.data[loff + 8 + 1 + 5 + 1] = 99;  // room 12's offset, low byte
             const std::uint32_t bad = c.data[loff + 15] | c.data[loff + 16] << 8 | c.data[loff + 17] << 16 |
                                       static_cast<std::uint32_t>(c.data[loff + 18]) << 24;
             c.err = w + "block \"ROOM\" at offset " + at(room) + " is not listed in LOFF; its room is numbered 2 by its order\n" +
                     w + "block \"SCRP\" at offset " + at(nth(c.data, "SCRP", 1)) +
                     " is not listed in the index's DSCR; written as global/unlisted-" + at(nth(c.data, "SCRP", 1)) + "\n" +
                     w + "block \"LOFF\" at offset " + at(loff) + ": room 12's offset " + at(bad) +
                     " is where no room's ROOM block starts\n" +
                     "scriptsplit: GAME.000: block \"DSCR\" at offset " + at(nth(c.index, "DSCR", 0)) + ": 1 entries point at no SCRP block of GAME.001 (the first: script 2)\n";
             // Room 12 is the second in the file and becomes 2, and its global script loses its
             // number because the index still says room 12. Room 13 keeps its number, as its own
             // LOFF entry is untouched.
             c.written = {everything[0], everything[1], everything[2],
                          "verbs 2 5 room-002/object-0005-verbs.txt", "exit 2 - room-002/exit.txt",
                          "local 2 20 room-002/local-0020.txt", "global 2 - global/unlisted-" + at(nth(c.data, "SCRP", 1)) + ".txt",
                          everything[7], everything[8]};
             return c;
         }},
        {"a DSCR whose count runs past it",
         [&] {
             GameWriter g = threeRooms();
             Case c{g.data(), g.index(), "", {}};
             const std::size_t dscr = nth(c.index, "DSCR", 0);
             // The count has two bytes, low first, and was 4 for scripts 0 to 3. Setting the high
             // byte makes it 0x4000 + 4 = 16388.
             c.index[dscr + 9] = 0x40;  // count 0x4004
             c.err = "scriptsplit: GAME.000: block \"DSCR\" at offset " + at(dscr) +
                     ": its count 16388 runs past the block; it is not used\n"
                     "scriptsplit: global scripts are numbered by their order in the data file, from 1: GAME.000 holds no usable DSCR block\n";
             // Nothing changes in the listing because counting from 1 in file order happens to
             // give these three scripts the numbers they had in the index.
             c.written = everything;
             return c;
         }},
        {"a DSCR offset that points at no SCRP",
         [&] {
             GameWriter g = threeRooms();
             Case c{g.data(), g.index(), "", {}};
             const std::size_t dscr = nth(c.index, "DSCR", 0);
             // Steps over the header (8), the count (2), four room bytes and the offsets of
             // scripts 0 to 2 (4 each). Flipping a bit is sure to change the byte, whatever it
             // was.
             c.index[dscr + 8 + 2 + 4 + 4 * 3] ^= 1;  // script 3's offset, low byte
             const std::size_t scrp = nth(c.data, "SCRP", 2);
             c.err = w + "block \"SCRP\" at offset " + at(scrp) + " is not listed in the index's DSCR; written as global/unlisted-" +
                     at(scrp) + "\n" + "scriptsplit: GAME.000: block \"DSCR\" at offset " + at(dscr) +
                     ": 1 entries point at no SCRP block of GAME.001 (the first: script 3)\n";
             c.written = everything;
             c.written.back() = "global 13 - global/unlisted-" + at(scrp) + ".txt";
             return c;
         }},
        {"a local script too short for its number",
         [&] {
             GameWriter g = threeRooms();
             // An empty payload makes a block of size 8, which is a sound header, so the walk goes
             // on and only this script is lost.
             g.roomBlock(block("LSCR", {}));
             Case c{g.data(), g.index(), "", {}};
             c.err = w + "block \"LSCR\" at offset " + at(nth(c.data, "LSCR", 2)) +
                     " is too short to hold its script number; not written\n";
             c.written = everything;
             return c;
         }},
        {"an object without CDHD is numbered by its order",
         [&] {
             GameWriter g = threeRooms();
             // The object number comes from CDHD, which is left out here; this is the first object
             // in room 13, hence number 1.
             g.roomBlock(container("OBCD", {verbsV6({{1, code(1)}})}));
             Case c{g.data(), g.index(), "", {}};
             c.err = w + "block \"VERB\" at offset " + at(nth(c.data, "VERB", 1)) +
                     ": its object has no readable CDHD before it; numbered 1 by its order in the room\n";
             c.written = everything;
             // Goes in before the last row, since the object lies inside ROOM and the global
             // script comes after it.
             c.written.insert(c.written.end() - 1, "verbs 13 1 room-013/object-0001-verbs.txt");
             return c;
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        const Case c = row.make();
        const ProgramRun r = split({"GAME.001", "out"}, {{"GAME.001", GameWriter::xored(c.data, 0x69)},
                                                        {"GAME.000", GameWriter::xored(c.index, 0x69)}});
        // The status is 1 even in the rows where every script was written: a warning alone is
        // enough.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(listing(tsvRows(r, "out")), c.written);
        // Gets the plain bytes with the damage in them, not the XORed ones that the program was
        // given.
        expectLikeRetrace6(r, "out", {}, c.data);
    }
}

TEST(DamagedFiles, TheSummarySaysWhyTheStatusIsOne) {
    GameWriter g = threeRooms();
    Bytes data = g.data();
    setSize(data, nth(data, "EXCD", 0), 4);
    // Both files are written plain this time, so the program has to work with key 0.
    const ProgramRun r = split({"GAME.001", "out"}, {{"GAME.001", data}, {"GAME.000", g.index()}});
    // Nine scripts less the exit and the local one behind it make 7 = 3 + 1 + 2 + 0 + 1. All of
    // them decode with status 0, so the one warning is the sole cause of the run's status 1.
    EXPECT_EQ(r.out, "7 scripts written to out: 3 global, 1 local, 2 entry, 0 exit, 1 verbs; "
                     "7 decoded with status 0, 0 with status 1; 1 warnings about damaged blocks; version 6, from the index\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace scriptsplittest
