// Block headers, the XOR key of a file and tags made safe to print.
#include <gtest/gtest.h>

#include "game_writer.h"
#include "gamefiles/blocks.h"

namespace scriptsplittest {
namespace {

using gamefiles::findXorKey;

TEST(Blocks, TheXorKeyIsFoundFromTheFirstBlock) {
    const Bytes lecf = block("LECF", Bytes(8, 0));
    const Bytes rnam = block("RNAM", {0});
    // The header says 8 + 100 = 108 bytes but the cut leaves 20, so a known tag must settle the
    // key even where its block runs past the end of the file.
    Bytes cut = block("LECF", Bytes(100, 0));
    cut.resize(20);
    // Under key 0x69 "XYZY" reads as "10 30": both keys give a tag-like first block.
    const Bytes bothKeys = block("XYZY", Bytes(4, 0));
    const struct {
        const char* why;
        Bytes file;
        // The arrays behind these lists live as long as cases, because they are made in its
        // braces; a row copied out of this scope would point at dead arrays.
        std::initializer_list<std::string_view> known;
        // No value means that no key was found; 0 is a real answer, for a file stored plain.
        std::optional<std::uint8_t> key;
    } cases[] = {
        {"a known tag, no key", lecf, {"LECF"}, 0},
        {"a known tag under 0x69", GameWriter::xored(lecf, 0x69), {"LECF"}, 0x69},
        {"an index tag under 0x69", GameWriter::xored(rnam, 0x69), {"RNAM", "MAXS"}, 0x69},
        {"a cut copy keeps its key", GameWriter::xored(cut, 0x69), {"LECF"}, 0x69},
        {"an unknown tag of capitals and digits", GameWriter::xored(block("LB83", Bytes(4, 0)), 0x69), {"LECF"}, 0x69},
        {"tag-like under both keys: the one whose size fits", GameWriter::xored(bothKeys, 0x69), {"LECF"}, 0x69},
        {"tag-like under both keys, both fitting: key 0", bothKeys, {"LECF"}, 0},
        {"lower case is no tag", block("lecf", Bytes(8, 0)), {"LECF"}, std::nullopt},
        {"shorter than a header", Bytes{'L', 'E', 'C', 'F', 0, 0, 0}, {"LECF"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(findXorKey(c.file, c.known), c.key);
    }
}

TEST(Blocks, HeadersAreReadOnlyWhereEightBytesAreLeft) {
    // Twelve bytes: a ROOM block of 8 + 2 = 10, as the size counts its own header, then a tail too
    // short for another header.
    const Bytes file = cat({block("ROOM", {1, 2}), Bytes{'A', 'B'}});
    const auto room = gamefiles::readHeader(file, 0, file.size());
    ASSERT_TRUE(room);
    EXPECT_EQ(room->tag, gamefiles::tagOf("ROOM"));
    EXPECT_EQ(room->size, 10u);
    EXPECT_FALSE(gamefiles::readHeader(file, 10, file.size()));  // two bytes left
    EXPECT_FALSE(gamefiles::readHeader(file, 0, 7));              // an end before the header's
    // In unsigned arithmetic 4 - 5 wraps to a huge number, so a test of end minus start alone
    // would let this one through.
    EXPECT_FALSE(gamefiles::readHeader(file, 5, 4));              // an end before the start
    EXPECT_FALSE(gamefiles::readHeader(file, 0, file.size() + 1));  // an end past the file
}

// Space and ~, the two ends of printable ASCII, stay as they are; a quote or backslash gets a
// backslash in front, and control or high bytes become two lower-case hex digits. Sent raw, ESC [
// 2 J would clear the screen.
TEST(Blocks, PrintableTagsCannotSteerATerminal) {
    const struct {
        Bytes tag;
        const char* text;
    } cases[] = {
        {{'R', 'O', 'O', 'M'}, "ROOM"},
        {{0x1B, '[', '2', 'J'}, "\\x1b[2J"},
        {{0x00, 0x7F, 0x9B, 0xFF}, "\\x00\\x7f\\x9b\\xff"},
        {{'"', '\\', ' ', '~'}, "\\\"\\\\ ~"},
        {{'A', 'B'}, "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gamefiles::printableTag(c.tag), c.text);
    }
}

}  // namespace
}  // namespace scriptsplittest
