// The walk over in-memory data files: what it reports and where, on files no game
// would hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_writer.h"
#include "gamefiles/walker.h"

namespace scriptsplittest {
namespace {

using gamefiles::FoundScript;
using gamefiles::Warning;

// Records what a walk reports, in call order, so that each test can build a data file in memory,
// pass it to walkDataFile and then compare the scripts, warnings and rooms with what it put in.
// Setting stopAfter before the walk makes the visitor end it early.
struct Collect : gamefiles::WalkVisitor {
    std::vector<FoundScript> scripts;
    std::vector<Warning> warnings;
    std::vector<std::size_t> rooms;
    std::size_t stopAfter = SIZE_MAX;
    bool script(const FoundScript& f) override {
        scripts.push_back(f);
        // The script is stored before the comparison, so the one that reaches the limit is kept
        // too: with stopAfter 2 the first call returns true (1 < 2), the second false.
        return scripts.size() < stopAfter;
    }
    void warning(const Warning& w) override { warnings.push_back(w); }
    // Packs both numbers into one value, room 1 of 2 becoming 1002; they stay separable only while
    // total is below 1000.
    void room(std::size_t ordinal, std::size_t total) override { rooms.push_back(ordinal * 1000 + total); }
};

Bytes nested(int levels, const Bytes& inner) {
    Bytes b = inner;
    for (int i = 0; i < levels; ++i) b = block("LFLF", b);
    return b;
}

TEST(Walker, NestingIsNotFollowedBelowTheLayout) {
    // A ROOM inside LFLFs nested 10000 deep inside the first room: only the first
    // level is a room; the rest is passed over as an unknown child, without recursion.
    const Bytes room = container("ROOM", {block("ENCD", {0x65})});
    // Both copies of the room hold an ENCD, so following the nested one would add a second script.
    const Bytes data = container("LECF", {block("LFLF", cat({room, nested(10000, room)}))});
    Collect c;
    EXPECT_TRUE(gamefiles::walkDataFile(data, {}, c));
    ASSERT_EQ(c.scripts.size(), 1u);
    EXPECT_EQ(c.scripts[0].kind, gamefiles::ScriptKind::Entry);
    EXPECT_TRUE(c.warnings.empty());
}

TEST(Walker, ReportsEveryScriptInFileOrderWithItsWholeBlock) {
    GameWriter g(6);
    g.room(3).entry({0x65}).local(9, {0x65});
    g.room(5).global(1, {0x65});
    const Bytes data = g.data();
    Collect c;
    EXPECT_TRUE(gamefiles::walkDataFile(data, {}, c));
    ASSERT_EQ(c.scripts.size(), 3u);
    EXPECT_EQ(c.rooms, (std::vector<std::size_t>{1002, 2002}));
    std::size_t last = 0;
    for (const FoundScript& f : c.scripts) {
        EXPECT_GT(f.block.offset, last);
        last = f.block.offset;
        ASSERT_EQ(f.bytes.size(), f.block.size);
        // Compares addresses, not content: bytes must point into data, which therefore has to
        // outlive the collected scripts.
        EXPECT_EQ(f.bytes.data(), data.data() + f.block.offset);
    }
    EXPECT_EQ(c.scripts[1].number, 9u);
    EXPECT_EQ(c.scripts[1].room, 3u);
    EXPECT_EQ(c.scripts[2].room, 5u);
    // The ordinal is the room's place in the file, counted from 1, whereas room is the number
    // given to the writer, here 5.
    EXPECT_EQ(c.scripts[2].roomOrdinal, 2u);
}

TEST(Walker, StopsWhenTheVisitorDoes) {
    GameWriter g(6);
    g.room(1).entry({0x65}).exit({0x65}).local(1, {0x65});
    Collect c;
    c.stopAfter = 2;
    EXPECT_FALSE(gamefiles::walkDataFile(g.data(), {}, c));
    EXPECT_EQ(c.scripts.size(), 2u);
}

TEST(Walker, TheOutermostBlockUnderEightEndsTheWalk) {
    const Bytes data = {'L', 'E', 'C', 'F', 0, 0, 0, 3, 'L', 'F', 'L', 'F', 0, 0, 0, 8};
    Collect c;
    // Damage still yields true; false is what a visitor's stop gives.
    EXPECT_TRUE(gamefiles::walkDataFile(data, {}, c));
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].damage, gamefiles::Damage::SizeUnderEight);
    EXPECT_EQ(c.warnings[0].tag, "LECF");
    EXPECT_TRUE(c.scripts.empty());
}

}  // namespace
}  // namespace scriptsplittest
