// scriptsplit's arguments and the index found beside a data file.
#include <gtest/gtest.h>

#include <vector>

#include "gamefiles/command_line.h"

namespace scriptsplittest {
namespace {

using gamefiles::ParsedCommand;

// Puts the program name in front, so a test lists only what follows it. Unlike main's argv the
// array has no null pointer at its end, so the parser has to go by the count.
ParsedCommand parse(std::vector<const char*> args) {
    args.insert(args.begin(), "scriptsplit");
    return gamefiles::parseSplitCommand(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, SwitchesAndTheIndexStandAnywhere) {
    // Names are told apart by their order among themselves: game.001 comes first and is the data
    // file, out comes second and is the folder. The word after --index belongs to that switch and
    // is not counted as one of them.
    const auto p = parse({"-x", "game.001", "--index", "other.000", "-P8", "out", "-Ow"});
    ASSERT_EQ(p.action, ParsedCommand::Action::Split);
    const auto& c = p.command;
    EXPECT_EQ(c.dataFile, "game.001");
    EXPECT_EQ(c.outDir, "out");
    EXPECT_EQ(c.indexFile, "other.000");
    // The letters are the decompiler's: the last version decides, -p's flag stays set.
    EXPECT_EQ(c.options.version, decompiler::ScriptVersion::V8);
    EXPECT_EQ(c.options.jumpOpcode, 0x66);
    EXPECT_TRUE(c.options.humongous && c.options.hideOffsets && c.options.alwaysShowOffsets && c.options.noWhile);
    EXPECT_FALSE(c.options.noIf || c.options.hideOpcode);
    EXPECT_FALSE(parse({"a", "b"}).command.indexFile);
}

// Neither line would do as a split: the first has three names where the test above needs two, the
// second has none.
TEST(CommandLine, HelpAndVersionWinWhereverTheyStand) {
    EXPECT_EQ(parse({"a", "b", "c", "--help"}).action, ParsedCommand::Action::Help);
    EXPECT_EQ(parse({"-q", "--version"}).action, ParsedCommand::Action::Version);
}

// No file is made here, so the answer rests on the name alone: the last digit becomes 0 and the
// case of the letters is kept. Part 2 has an index only with LA, and a suffix on a folder does not
// count.
TEST(CommandLine, TheIndexBesideADataFile) {
    const struct {
        const char* data;
        std::optional<std::string> index;
    } cases[] = {
        {"GAME.001", "GAME.000"},
        {"game.001", "game.000"},
        {"dir.x/GAME.LA1", "dir.x/GAME.LA0"},
        {"GAME.LA2", "GAME.LA0"},
        {"game.la2", "game.la0"},
        {"GAME.HE1", "GAME.HE0"},
        {"game.he1", "game.he0"},
        {"GAME.002", std::nullopt},
        {"GAME.LA3", std::nullopt},
        {"GAME.HE2", std::nullopt},
        {"GAME", std::nullopt},
        {"dir.001/GAME", std::nullopt},
        {".001", ".000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(gamefiles::indexBeside(c.data), c.index);
    }
}

}  // namespace
}  // namespace scriptsplittest
