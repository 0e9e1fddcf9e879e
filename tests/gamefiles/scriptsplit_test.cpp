// The program on whole games written to disk: the folder it writes, scripts.tsv, the
// numbering of global scripts, each .txt against the retrace6 program, the command line
// and the files it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sanitizers.h"
#include "support/script_writer.h"
#include "game_writer.h"
#include "small_scripts.h"
#include "split_check.h"

namespace scriptsplittest {
namespace {

using retrace6test::ScriptWriter;
using testsupport::textOf;

// Small scripts of the versions 6 and 7 that decode with status 0 (stateCode and this
// loop), and one that does not.
Bytes loopCode(int var) {
    // Builds "while (var < 3) var++" and then stopObjectCodeA. The label top is taken before the
    // condition, so the jump back tests the variable again on each round. The label done is a
    // forward target, placed on the final call, so leaving the loop skips both the increment and
    // the jump back.
    ScriptWriter s;
    auto top = s.here();
    auto done = s.label();
    s.pushVar(var).pushByte(3).binop("<").jumpUnless(done);
    s.incVar(var).jump(top);
    s.place(done).call(0x65, "stopObjectCodeA");
    return s.code();
}
// In v6Game this is the script that turns the exit status of a run to 1. Its .scr and .txt are
// still written and its row still listed, so a failed decode is a result to record and not a
// reason to stop.
const Bytes unknownOpcode = {0x00, 0x02, 0x04};  // push 2, then 0x04: no such opcode
Bytes v8Code(int var) {
    // Straight-line code in which var is used both as a pushed value and as a variable number, so
    // each argument gives different code. v8Code(3) sets variable 4 to 3, then sets variable 3 to
    // 7 plus variable 3.
    ScriptWriter s(8);
    s.push(var).setVar(var + 1).push(7).pushVar(var).binop("+").setVar(var);
    return s.code();
}

// Room 4 with an object, entry, exit and two local scripts; room 7 with one local script;
// global scripts 12 (in room 4) and 3 (in room 7), numbered by the index.
GameWriter v6Game() {
    // Returns the writer rather than finished bytes, so that a test can take the data and the
    // index from it separately, each under the key it needs. The calls stand in the order in which
    // the scripts are expected in scripts.tsv.
    GameWriter g(6);
    g.room(4)
        .object(17, verbsV6({{1, stateCode(17)}, {2, loopCode(1)}}))
        .exit(stateCode(2))
        .entry(loopCode(2))
        .local(200, stateCode(3))
        .local(201, unknownOpcode)
        .global(12, loopCode(5))
        .lflfBlock(block("SOUN", Bytes(40, 0xAA)));
    // Global 3 stands after global 12 in the data, so numbers from the index (12, 3) can be told
    // from numbers by order (1, 2). Local 200 appears again here: local numbers repeat between
    // rooms, and the room folder keeps the two files apart.
    g.room(7).local(200, loopCode(9)).global(3, stateCode(8));
    return g;
}

TEST(Scriptsplit, WritesEveryScriptOfAVersion6GameNumberedByItsIndex) {
    // No switch names the key, so the program has to find it from the files. Key 0 leaves the
    // bytes as they are, and both rounds must give the same output, listing and files.
    for (const std::uint8_t key : {std::uint8_t{0x69}, std::uint8_t{0}}) {
        SCOPED_TRACE(key);
        GameWriter g = v6Game();
        // The bytes before the XOR are kept as the reference: the .scr files hold unkeyed blocks,
        // and expectLikeRetrace6 cuts the same ranges out of this copy.
        const Bytes plain = g.data();
        const ProgramRun r = split({"GAME.001", "out"}, {{"GAME.001", GameWriter::xored(plain, key)},
                                                   {"GAME.000", g.index(key)}});
        EXPECT_EQ(r.status, 1);  // local 201 decodes with status 1
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out,
                  "8 scripts written to out: 2 global, 3 local, 1 entry, 1 exit, 1 verbs; "
                  "7 decoded with status 0, 1 with status 1; 0 warnings about damaged blocks; version 6, from the index\n");
        const auto rows = tsvRows(r, "out");
        // The rows follow the data file, not the kind or the number, which is why global 12 stands
        // between the rooms. Entry and exit scripts have no number and show a dash.
        EXPECT_EQ(listing(rows), (std::vector<std::string>{
                                     "verbs 4 17 room-004/object-0017-verbs.txt",
                                     "exit 4 - room-004/exit.txt",
                                     "entry 4 - room-004/entry.txt",
                                     "local 4 200 room-004/local-0200.txt",
                                     "local 4 201 room-004/local-0201.txt",
                                     "global 4 12 global/script-0012.txt",
                                     "local 7 200 room-007/local-0200.txt",
                                     "global 7 3 global/script-0003.txt",
                                 }));
        // The whole tree is compared, so a leftover file fails the test as surely as a lost one.
        // The eight rows give 16 files, which with the two inputs and scripts.tsv makes 19.
        std::vector<std::string> expected = {"GAME.000", "GAME.001", "out/scripts.tsv"};
        for (const auto& row : rows) {
            // Drops the four characters of ".txt" to get the stem that the .scr and .txt of one
            // script share.
            const std::string stem = "out/" + row.path.substr(0, row.path.size() - 4);
            expected.push_back(stem + ".scr");
            expected.push_back(stem + ".txt");
        }
        // The rows are in data file order, while the folder listing is compared by sorted name.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(r.dir->files(), expected);
        // The run had no version switch, so this also checks that the version taken from the index
        // gives the same text as an explicit -6.
        expectLikeRetrace6(r, "out", {"-6"}, plain);
    }
}

TEST(Scriptsplit, OffsetsAndSizesAreThoseOfTheBlocksInTheDataFile) {
    GameWriter g(6);
    g.room(1).entry(stateCode(1)).global(1, loopCode(1));
    const Bytes plain = g.data();
    const ProgramRun r = split({"G.001", "out"}, {{"G.001", plain}, {"G.000", g.index()}});
    const auto rows = tsvRows(r, "out");
    ASSERT_EQ(rows.size(), 2u);
    // LECF 8 + LOFF (8 + 1 + 5) + LFLF 8 + ROOM 8 + RMHD (8 + 6) = 52: the ENCD tag.
    EXPECT_EQ(rows[0].offset, "52");
    // The size counts the block's 8-byte header as well as the script, so offset and size together
    // cut out the whole block.
    EXPECT_EQ(rows[0].size, std::to_string(8 + stateCode(1).size()));
    // The entry script is the last block in its ROOM, so the global script's block starts right
    // where it ends, with no padding between.
    EXPECT_EQ(rows[1].offset, std::to_string(52 + 8 + stateCode(1).size()));
    // Checks the sum above against the bytes themselves. If the writer's layout changes, this
    // shows that the 52 is out of date rather than the program wrong.
    EXPECT_EQ(textOf(Bytes(plain.begin() + 52, plain.begin() + 56)), "ENCD");
}

TEST(Scriptsplit, Version7ReadsTheObjectNumberAfterTheVersionField) {
    GameWriter g(7);
    // Both 300 and 2001 are above 255. A reader that kept only the low byte would list 44 and 209
    // instead.
    g.room(2).object(300, verbsV6({{1, stateCode(1)}})).local(2001, loopCode(4)).global(9, stateCode(2));
    const Bytes plain = g.data();
    const ProgramRun r = split({"-7", "game.la1", "out"}, {{"game.la1", plain}, {"game.la0", g.index()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listing(tsvRows(r, "out")), (std::vector<std::string>{
                                              "verbs 2 300 room-002/object-0300-verbs.txt",
                                              "local 2 2001 room-002/local-2001.txt",
                                              "global 2 9 global/script-0009.txt",
                                          }));
    expectLikeRetrace6(r, "out", {"-7"}, plain);
}

TEST(Scriptsplit, Version8FindsTheRoomScriptsInRmscAndNumbersGlobalsByItsDirs) {
    GameWriter g(8);
    // The object is built as number 5 but must be listed as 1, which shows that it was counted and
    // not read. The globals start at 40 for the opposite reason: numbering by order would give 1,
    // 2 and 3.
    g.room(1).object(5, verbsV8({{1, v8Code(3)}})).entry(v8Code(1)).local(2000, v8Code(2)).global(40, v8Code(4));
    g.room(2).exit(v8Code(5)).global(41, v8Code(6)).global(42, v8Code(7));
    const Bytes plain = g.data();
    const ProgramRun r = split({"-8x", "GAME.LA1", "out"}, {{"GAME.LA1", plain}, {"GAME.LA0", g.index()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The summary names where the version came from. Here the switch is named although an index
    // lies beside the data, whereas a run with an index and no switch says "from the index".
    EXPECT_THAT(r.out, testing::EndsWith("; version 8, from the switch\n"));
    // Objects have no readable number in version 8: the first object of the room is 1.
    // The global scripts' numbers come from DIRS, whose count is 32 bits wide.
    EXPECT_EQ(listing(tsvRows(r, "out")), (std::vector<std::string>{
                                              "verbs 1 1 room-001/object-0001-verbs.txt",
                                              "entry 1 - room-001/entry.txt",
                                              "local 1 2000 room-001/local-2000.txt",
                                              "global 1 40 global/script-0040.txt",
                                              "exit 2 - room-002/exit.txt",
                                              "global 2 41 global/script-0041.txt",
                                              "global 2 42 global/script-0042.txt",
                                          }));
    expectLikeRetrace6(r, "out", {"-8x"}, plain);
}

TEST(Scriptsplit, WithoutAnIndexGlobalScriptsAreNumberedByOrder) {
    GameWriter g = v6Game();
    // These bytes are already under key 0x69. That is enough here because this test compares
    // messages and names only, not the blocks at their offsets.
    const Bytes plain = g.data(0x69);
    // Three ways to be without index numbers: no file under the derived name, a name from which
    // none can be derived, and an index that lacks the needed block. The last two share the name
    // game.dat, but only the second warns about the version, so even an index without DSCR can
    // still tell it.
    const struct {
        const char* why;
        std::vector<std::string> args;
        Files files;
        const char* err;
    } cases[] = {
        {"no index beside", {"GAME.001", "out"}, {{"GAME.001", plain}},
         "scriptsplit: global scripts are numbered by their order in the data file, from 1: there is no index file GAME.000\n"},
        {"a name with no index form", {"game.dat", "out"}, {{"game.dat", plain}},
         "scriptsplit: neither the index, the data nor the file name tells the script version; decoded as version 6 (give -6, -7, -8 or -p)\n"
         "scriptsplit: global scripts are numbered by their order in the data file, from 1: no index file is known for a data file of that name; use --index\n"},
        {"an index without DSCR", {"--index", "i", "game.dat", "out"},
         {{"game.dat", plain}, {"i", cat({block("RNAM", {0}), block("MAXS", Bytes(30, 0))})}},
         "scriptsplit: global scripts are numbered by their order in the data file, from 1: i holds no usable DSCR block\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProgramRun r = split(c.args, c.files);
        // Standard error is compared whole, so each case must give its own reason and no other
        // warning.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);  // local 201 still decodes with status 1; the missing index changes nothing
        const auto rows = tsvRows(r, "out");
        std::vector<std::string> globals;
        for (const auto& row : rows) {
            if (row.kind == "global") globals.push_back(row.room + " " + row.number + " " + row.path);
        }
        // The scripts that the index calls 12 and 3 become 1 and 2, in the number column and the
        // file name alike. The count runs through the whole data file and does not start again at
        // room 7.
        EXPECT_EQ(globals, (std::vector<std::string>{"4 1 global/script-0001.txt", "7 2 global/script-0002.txt"}));
    }
}

TEST(Scriptsplit, FindsTheIndexBesideTheDataFileByItsExtension) {
    // The index name is the data name with its last digit changed to 0, keeping the case of the
    // letters and the folder. The last row shows that a second data file, LA2, leads to the same
    // LA0.
    const struct {
        const char* data;
        const char* index;
        const char* switches;
    } cases[] = {
        {"GAME.001", "GAME.000", "-6"},
        {"game.he1", "game.he0", "-p"},
        {"GAME.LA1", "GAME.LA0", "-7"},
        {"sub/GAME.LA2", "sub/GAME.LA0", "-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const int version = std::string(c.switches) == "-7" ? 7 : 6;
        GameWriter g(version);
        g.room(3).global(77, stateCode(1));
        // Only the version 6 layouts are keyed here. For version 7 the key is 0, and XOR with 0
        // changes nothing.
        const std::uint8_t key = version == 6 ? 0x69 : 0;
        const Bytes plain = g.data();
        auto dir = std::make_shared<testsupport::TempDir>();
        std::filesystem::create_directory(dir->path() / "sub");
        dir->write(c.data, GameWriter::xored(plain, key));
        dir->write(c.index, g.index(key));
        const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, {c.switches, c.data, "out"});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // The number 77 proves that the index was found and read, since by order the only global
        // script would be number 1.
        EXPECT_EQ(listing(tsvRows(r, "out")), std::vector<std::string>{"global 3 77 global/script-0077.txt"});
        expectLikeRetrace6(r, "out", {c.switches}, plain);
    }
}

TEST(Scriptsplit, DisplaySwitchesReachEveryTxt) {
    GameWriter g = v6Game();
    const Bytes plain = g.data();
    // Switches may stand before, between and after the names, in capitals and joined. The lone
    // dash is not counted as a third file name, which would have ended the run with status 2.
    const ProgramRun r = split({"-OC", "GAME.001", "-w", "--index", "GAME.000", "out", "-"},
                        {{"GAME.001", plain}, {"GAME.000", g.index()}});
    EXPECT_EQ(r.status, 1);
    // Only the display switches go to retrace6. The index option and the dash concern the splitter
    // alone.
    expectLikeRetrace6(r, "out", {"-OC", "-w"}, plain);
    // Two of the scripts hold loops: with -w they print no while.
    const auto entry = r.dir->read("out/room-004/entry.txt");
    // An assertion that ends the test, because the next checks dereference the result.
    ASSERT_TRUE(entry);
    EXPECT_EQ(textOf(*entry).find("while"), std::string::npos);
    EXPECT_NE(textOf(*entry).find("/*"), std::string::npos);  // -o: block end offsets
}

TEST(Scriptsplit, TheStructuredModeReachesEveryTxtAndRefusesTheSwitchesItReplaces) {
    // do { setState(o,1) } while (var < 3): a branch back that only the structured
    // mode prints as a loop.
    auto doWhile = [](int object) {
        // The only jump is the conditional one at the end, and falling through it reaches
        // stopObjectCodeA. loopCode differs in testing at the top and going back unconditionally.
        // The object number only makes the three scripts distinct; the loop variable is 5 in all
        // of them.
        ScriptWriter s;
        auto top = s.here();
        s.pushByte(object).pushByte(1).call(0x70, "setState");
        s.pushVar(5).pushByte(3).binop("<").jumpIf(top);
        s.call(0x65, "stopObjectCodeA");
        return s.code();
    };
    GameWriter g(6);
    g.room(2).entry(doWhile(1)).local(200, doWhile(2)).global(9, doWhile(3));
    const Bytes plain = g.data();
    // The long option and the letter s, here joined to a version, must have the same effect, so
    // both are compared with retrace6 run with --structured.
    for (const char* asked : {"--structured", "-6s"}) {
        SCOPED_TRACE(asked);
        const ProgramRun r = split({asked, "GAME.001", "out"}, {{"GAME.001", plain}, {"GAME.000", g.index()}});
        EXPECT_EQ(r.status, 0) << r.err;
        expectLikeRetrace6(r, "out", {"--structured"}, plain);
        const auto entry = r.dir->read("out/room-002/entry.txt");
        ASSERT_TRUE(entry);
        // Comparing with retrace6 would not be enough alone: if both programs ignored the switch,
        // their texts would still agree. This looks for the loop itself.
        EXPECT_THAT(textOf(*entry), testing::HasSubstr("do {"));
    }
    // No index is supplied, yet the error holds no word about one, so the refusal comes before the
    // index is looked for. It ends with status 1, not with the usage text and status 2.
    for (const char* other : {"-i", "-e", "-f", "-w"}) {
        SCOPED_TRACE(other);
        const ProgramRun r = split({"--structured", other, "GAME.001", "out"}, {{"GAME.001", plain}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "scriptsplit: --structured cannot be combined with -i, -e, -f or -w\n");
        EXPECT_FALSE(std::filesystem::exists(r.dir->path() / "out"));
    }
}

TEST(Scriptsplit, ScriptsThatWouldShareANameGetASuffix) {
    GameWriter g(6);
    // Three locals with one number but different code, so none may overwrite another.
    g.room(4).local(200, stateCode(1)).local(200, stateCode(2)).local(200, stateCode(3));
    g.room(4).local(200, loopCode(1));  // a second LFLF of room 4 (listed as such in LOFF)
    const Bytes plain = g.data();
    const ProgramRun r = split({"GAME.001", "out"}, {{"GAME.001", plain}, {"GAME.000", g.index()}});
    // Clashing names are reported but are no failure; every script is still written and decoded.
    EXPECT_EQ(r.status, 0);
    // The number column keeps 200 throughout and only the path changes. Suffixes start at 2 for
    // the second holder of a name. The local in room-004-2 needs none, because its folder already
    // sets it apart.
    EXPECT_EQ(listing(tsvRows(r, "out")), (std::vector<std::string>{
                                              "local 4 200 room-004/local-0200.txt",
                                              "local 4 200 room-004/local-0200-2.txt",
                                              "local 4 200 room-004/local-0200-3.txt",
                                              "local 4 200 room-004-2/local-0200.txt",
                                          }));
    EXPECT_NE(r.err.find("room-004/local-0200 is taken; written as room-004/local-0200-2\n"), std::string::npos);
    EXPECT_NE(r.err.find("room-004/local-0200 is taken; written as room-004/local-0200-3\n"), std::string::npos);
    EXPECT_NE(r.err.find("a second room 4 (the LFLF block of room order 2): written to room-004-2\n"), std::string::npos);
    expectLikeRetrace6(r, "out", {}, plain);
}

TEST(Scriptsplit, AGlobalScriptNumberSeenTwiceGetsASuffix) {
    // Two LFLF blocks of room 4 whose ROOMs are alike: the index's one place for
    // script 1 (room 4, the offset from ROOM) fits the SCRP of both.
    GameWriter g(6);
    // The two entry scripts must have the same length. The ROOM's size sets how far the SCRP lies
    // from it, so a longer entry script in one room would move its SCRP off the place the index
    // gives for script 1.
    g.room(4).entry(stateCode(1)).global(1, stateCode(2));
    g.room(4).entry(stateCode(1)).global(1, loopCode(3));
    const Bytes plain = g.data();
    const ProgramRun r = split({"GAME.001", "out"}, {{"GAME.001", plain}, {"GAME.000", g.index()}});
    EXPECT_EQ(r.status, 0);
    // Global scripts of all rooms share one folder, so the second script 1 needs a suffix. The
    // entry scripts need none, since the second room 4 has a folder of its own.
    EXPECT_EQ(listing(tsvRows(r, "out")), (std::vector<std::string>{
                                              "entry 4 - room-004/entry.txt",
                                              "global 4 1 global/script-0001.txt",
                                              "entry 4 - room-004-2/entry.txt",
                                              "global 4 1 global/script-0001-2.txt",
                                          }));
    EXPECT_NE(r.err.find("global/script-0001 is taken; written as global/script-0001-2\n"), std::string::npos);
    expectLikeRetrace6(r, "out", {}, plain);
}

TEST(Scriptsplit, OutdirMustBeNewOrEmpty) {
    GameWriter g(6);
    g.room(1).entry(stateCode(1));
    const Bytes data = g.data();
    {
        SCOPED_TRACE("an empty folder is used");
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("G.001", data);
        std::filesystem::create_directory(dir->path() / "out");
        const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, {"G.001", "out"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(dir->exists("out/room-001/entry.txt"));
    }
    {
        SCOPED_TRACE("a folder with anything in it is refused, and left as it was");
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("G.001", data);
        std::filesystem::create_directory(dir->path() / "out");
        // A hidden file counts as content, so a folder that looks empty in a plain listing is
        // refused too.
        dir->write("out/.keep", "x");
        const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, {"G.001", "out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The whole error is this one line, without the warning about a missing index, so the
        // folder is refused before that warning would be printed.
        EXPECT_EQ(r.err, "scriptsplit: out exists and is not empty; name a new folder\n");
        // Exactly the two files from before the run: nothing was added, replaced or removed.
        EXPECT_EQ(dir->files(), (std::vector<std::string>{"G.001", "out/.keep"}));
    }
    {
        SCOPED_TRACE("a file in its place");
        const ProgramRun r = split({"G.001", "out"}, {{"G.001", data}, {"out", "x"}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "scriptsplit: cannot create out: Not a directory\n");
    }
}

TEST(Scriptsplit, RefusedInputsCreateNoOutdir) {
    GameWriter g(6);
    g.room(1).entry(stateCode(1));
    const Bytes data = g.data(0x69);
    // Each case must fail before OUTDIR is made. For an index given as data, the advice is built
    // from the name where it can be: G.000 suggests G.001 and game.la0 suggests game.la1, while
    // the bare name G gets the general example GAME.001. The short file has five bytes, fewer than
    // the eight of a block header.
    const struct {
        const char* why;
        std::vector<std::string> args;
        Files files;
        const char* err;
    } cases[] = {
        {"no data file", {"G.001", "out"}, {}, "scriptsplit: cannot read G.001: No such file or directory\n"},
        {"a data file of text", {"G.001", "out"}, {{"G.001", "this is not a game file"}},
         "scriptsplit: G.001 is not a game data file\n"},
        {"a data file shorter than a header", {"G.001", "out"}, {{"G.001", Bytes{0x4C, 0x45, 0x43, 0x46, 0}}},
         "scriptsplit: G.001 is not a game data file\n"},
        {"a data file that starts with a block of no data file", {"G.001", "out"}, {{"G.001", block("SOUN", {1, 2})}},
         "scriptsplit: G.001 is not a game data file\n"},
        {"the index given as the data file", {"G.000", "out"}, {{"G.000", g.index(0x69)}},
         "scriptsplit: G.000 is an index file; give the data file (e.g. G.001)\n"},
        {"a version-8 index given as the data file", {"game.la0", "out"}, {{"game.la0", GameWriter::xored(
             cat({block("DIRR", Bytes(4, 0)), block("DIRS", Bytes(4, 0))}), 0)}},
         "scriptsplit: game.la0 is an index file; give the data file (e.g. game.la1)\n"},
        {"an index under a name of no index form", {"G", "out"}, {{"G", g.index(0)}},
         "scriptsplit: G is an index file; give the data file (e.g. GAME.001)\n"},
        {"an index of text", {"G.001", "out"}, {{"G.001", data}, {"G.000", "lowercase text here"}},
         "scriptsplit: G.000: not a resource file: it starts with no block under the XOR key 0 or 0x69\n"},
        {"an index named but missing", {"--index", "I", "G.001", "out"}, {{"G.001", data}},
         "scriptsplit: cannot read I: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProgramRun r = split(c.args, c.files);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(r.dir->exists("out"));
        EXPECT_FALSE(std::filesystem::exists(r.dir->path() / "out"));
    }
    // The current folder given as DATAFILE: it exists, but is refused for its type and not as
    // unreadable.
    const ProgramRun folder = split({".", "out"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "scriptsplit: .: not a regular file\n");
}

TEST(Scriptsplit, CommandLine) {
    // Help wins over the other switch and over the missing file names, which would otherwise be a
    // usage error.
    const ProgramRun help = split({"-8", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // Searching backwards from position 0 can match only at the start, so this tests that the help
    // begins with these lines and leaves the rest of the text free.
    EXPECT_EQ(help.out.rfind("Usage: scriptsplit [-6|-7|-8|-p] [-o] [-i] [-e] [-f] [-w] [-c] [-x] [-h] [-s] "
                             "[--index INDEXFILE]\n"
                             "                   [--structured] [--force] [--html] [--graph] DATAFILE OUTDIR\n", 0), 0u);
    const ProgramRun version = split({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version macro must be a string literal, as it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(version.out, "scriptsplit " ADVTOOLS_VERSION "\n");

    // Mistakes in the command line end with status 2, unlike refused files, which end with status
    // 1. A script that calls the program can tell the two apart.
    const struct {
        const char* why;
        std::vector<std::string> args;
    } bad[] = {
        {"nothing", {}},
        {"no OUTDIR", {"G.001"}},
        {"a third file name", {"G.001", "out", "more"}},
        {"an unknown letter", {"-8q", "G.001", "out"}},
        {"an unknown long option", {"--verbose", "G.001", "out"}},
        {"--index without its file", {"G.001", "out", "--index"}},
        {"--index twice", {"--index", "a", "--index", "b", "G.001", "out"}},
        {"--force twice", {"--force", "G.001", "out", "--force"}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.why);
        // G.001 holds a single letter and would be refused as a data file with status 1. Getting
        // status 2 shows that the arguments are judged before the file is.
        const ProgramRun r = split(c.args, {{"G.001", "x"}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The same text as --help prints, but on standard error, so standard output stays empty
        // when the run fails.
        EXPECT_EQ(r.err, help.out);
        EXPECT_FALSE(r.dir->exists("out/scripts.tsv"));
        EXPECT_FALSE(std::filesystem::exists(r.dir->path() / "out"));
    }
}

}  // namespace
}  // namespace scriptsplittest

namespace scriptsplittest {
namespace {

TEST(Scriptsplit, AGameOfManyScriptsDecodesAsRetrace6WhicheverProcessDecodesEach) {
    // Enough scripts to share the decoding out over several processes: every .txt and
    // status must still be retrace6's, and scripts.tsv must list them in the order they
    // stand in the data file, a failing script among them included.
    GameWriter g(6);
    // Filled in the same loop that builds the game, so its order is the order of the blocks in the
    // data file.
    std::vector<std::string> expected;
    for (int room = 1; room <= 40; ++room) {
        g.room(room);
        char folder[16];
        std::snprintf(folder, sizeof folder, "room-%03d", room);
        for (int n = 0; n < 8; ++n) {
            const int number = 200 + n;
            // Local 205 fails in rooms 7, 14, 21, 28 and 35, so five failures are spread among the
            // 320 scripts. Of the others, even n gives straight code and odd n gives a loop, so
            // neighbouring scripts differ and a mix-up between processes would show.
            g.local(static_cast<std::uint32_t>(number), n == 5 && room % 7 == 0 ? unknownOpcode
                                                        : n % 2 == 0             ? stateCode(room)
                                                                                 : loopCode(n));
            // The single zero in the name pads to four digits only because the numbers 200 to 207
            // have three.
            expected.push_back("local " + std::to_string(room) + " " + std::to_string(number) + " " + folder +
                               "/local-0" + std::to_string(number) + ".txt");
        }
    }
    const Bytes plain = g.data();
    const ProgramRun full = split({"GAME.001", "out"}, {{"GAME.001", g.data(0x69)}});
    EXPECT_EQ(full.status, 1);  // the unknown opcodes end with status 1
    // Processes may finish in any order, so this checks that their results are put back in data
    // file order.
    EXPECT_EQ(listing(tsvRows(full, "out")), expected);
    expectLikeRetrace6(full, "out", {}, plain);
    EXPECT_THAT(full.out, testing::HasSubstr("320 scripts written to out: 0 global, 320 local"));
}

TEST(Scriptsplit, AFailedWriteStopsTheRunAndLeavesNoPartFile) {
    // Files are limited to 1 KiB: the write past it fails with EFBIG, whether the shell
    // ignores SIGXFSZ or leaves it to kill the writer. The third script is the first too
    // large to write.
    GameWriter g(6);
    // The body of local 5 is 3000 bytes, well past the limit, while the scripts around it are far
    // below it. Local 6 follows so that the test can see the run stop: it must be neither written
    // nor counted. Leaving out LOFF adds the second warning expected below.
    g.withoutLoff().room(1).entry(stateCode(1)).exit(stateCode(2)).local(5, Bytes(3000, 0x65)).local(6, stateCode(3));
    // Each string ends with an opening quote that is closed after the program's path. A signal
    // ignored in the shell stays ignored across exec, so in the first form the write returns an
    // error, and in the second the signal has its default action when the program starts.
    for (const char* shell : {"trap '' XFSZ; ulimit -f 1; exec '", "ulimit -f 1; exec '"}) {
        SCOPED_TRACE(shell);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("G.001", g.data());
        const ProgramRun r = testsupport::runIn(dir, "/bin/sh", {"-c", std::string(shell) + PROGRAM_PATH + "' G.001 out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "scriptsplit: global scripts are numbered by their order in the data file, from 1: there is no index file G.000\n"
                  "scriptsplit: G.001: no LOFF block; rooms are numbered by their order, from 1\n"
                  "scriptsplit: cannot write out/room-001/local-0005.scr: File too large\n");
        // The summary is printed even though the run failed, and counts the two scripts written
        // before the stop, although their files are removed again.
        EXPECT_EQ(r.out, "2 scripts written to out: 0 global, 0 local, 1 entry, 1 exit, 0 verbs; "
                         "2 decoded with status 0, 0 with status 1; 0 warnings about damaged blocks; version 6, from the file name\n");
        // A run that stopped leaves no part of its tree: no OUTDIR, no hidden work folder.
        EXPECT_EQ(dir->files(), (std::vector<std::string>{"G.001"}));
        // Counts every entry at the top of the folder, empty and hidden folders included. The
        // single one is G.001.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir->path()), std::filesystem::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace scriptsplittest

namespace scriptsplittest {
namespace {

TEST(Scriptsplit, AnInputThatIsNoRegularFileIsRefusedWithoutWaitingForIt) {
    // A FIFO with no writer would block an open for reading for ever, and what it hands
    // out has no end that memory could hold.
    GameWriter g(6);
    g.room(1).entry(stateCode(1)).global(1, stateCode(2));
    const Bytes data = g.data(0x69), index = g.index(0x69);
    // Each case puts the FIFO at one of the places from which the program reads. In the second a
    // good G.000 also lies beside the data, and the program must report the named index rather
    // than fall back on it.
    const struct {
        const char* why;
        std::vector<std::string> args;
        const char* fifo;
        const char* err;
    } cases[] = {
        {"the data file", {"G.001", "out"}, "G.001", "scriptsplit: G.001: not a regular file\n"},
        {"the index given with --index", {"--index", "I.000", "G.001", "out"}, "I.000", "scriptsplit: I.000: not a regular file\n"},
        {"at the index name beside the data file", {"G.001", "out"}, "G.000", "scriptsplit: G.000: not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = std::make_shared<testsupport::TempDir>();
        // The name meant for the FIFO is left free, because mkfifo fails when the path already
        // exists.
        if (std::string(c.fifo) != "G.001") dir->write("G.001", data);
        if (std::string(c.fifo) != "G.000") dir->write("G.000", index);
        ASSERT_EQ(::mkfifo((dir->path() / c.fifo).c_str(), 0600), 0);
        testsupport::RunOptions options;
        // A program that does wait on the FIFO is stopped after ten seconds and fails the test,
        // instead of hanging the whole suite.
        options.timeoutSeconds = 10;
        const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, c.args, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir->path() / "out"));
    }
}

TEST(Scriptsplit, ADataFileLargerThanTheMemoryItMayUseIsRefusedBeforeOutdir) {
    // A 2 GiB file (sparse: it takes no room on disk) under a 256 MiB address-space limit.
    if (testsupport::underAsan) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
    auto dir = std::make_shared<testsupport::TempDir>();
    dir->write("G.001", Bytes{});
    // The cast widens the 2 before the shift: 2 << 30 is 2,147,483,648, one more than a 32-bit int
    // can hold.
    std::filesystem::resize_file(dir->path() / "G.001", std::uintmax_t{2} << 30);
    // The shell's limit is in KiB, and 262144 KiB are 256 MiB. It is set in a shell so that it
    // binds the program and not the test itself.
    const ProgramRun r = testsupport::runIn(
        dir, "/bin/sh", {"-c", std::string("ulimit -v 262144; exec '") + PROGRAM_PATH + "' G.001 out"});
    EXPECT_EQ(r.status, 1);
    // The file is all zeros and no game data, but the cause named is the memory, since the content
    // was never read in.
    EXPECT_EQ(r.err, "scriptsplit: cannot read G.001: Cannot allocate memory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir->path() / "out"));
}

TEST(Scriptsplit, StandardOutputThatCannotBeWrittenEndsWithStatus1AndItsCause) {
    // The summary line is the run's only standard output: lost without a word, a batch
    // script would take the run for a success.
    GameWriter g(6);
    g.room(1).entry(stateCode(1));
    // The words are pasted into a shell command, so the redirections take effect before the
    // program starts. Help and version are included because they too must not report success when
    // their text is lost.
    const struct {
        const char* why;
        const char* words;
        const char* err;
    } cases[] = {
        {"a full disk", "G.001 out > /dev/full", "scriptsplit: cannot write standard output: No space left on device\n"},
        {"a closed descriptor", "G.001 out >&-", "scriptsplit: cannot write standard output: Bad file descriptor\n"},
        {"--version on a full disk", "--version > /dev/full", "scriptsplit: cannot write standard output: No space left on device\n"},
        {"--help on a closed descriptor", "--help >&-", "scriptsplit: cannot write standard output: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("G.001", g.data());
        const ProgramRun r = testsupport::runIn(dir, "/bin/sh", {"-c", std::string("exec '") + PROGRAM_PATH + "' " + c.words});
        EXPECT_EQ(r.status, 1);
        // Only the end is compared, because the runs on G.001 have no index beside it and may warn
        // about that first.
        EXPECT_THAT(r.err, testing::EndsWith(c.err));
    }
}

TEST(Scriptsplit, TheBenchmarkGameOfMoreThan255RoomsOf40ScriptsHasNoDamage) {
    // Room numbers and LOFF's count are bytes. A builder that starts a room every 40
    // scripts makes more than 255 rooms past 10,200 scripts: the count wraps, the rooms
    // after it are "not listed in LOFF" and their global scripts "not listed in DSCR".
    auto dir = std::make_shared<testsupport::TempDir>();
    std::filesystem::create_directory(dir->path() / "blocks");
    // At 40 scripts to a room, 10,300 scripts would take 258 rooms, and a count kept in one byte
    // would wrap to 2.
    const ProgramRun made = testsupport::runIn(dir, MAKE_EXAMPLE_GAME_PATH, {".", "10300", "600"});
    ASSERT_EQ(made.status, 0) << made.err;
    const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, {"-6", "BENCH.001", "out"});
    // An empty error output is the real check here: a wrapped count would show up as warnings
    // about unlisted rooms and scripts.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, testing::StartsWith("10300 scripts written to out: "));
    EXPECT_THAT(r.out, testing::EndsWith("; 10300 decoded with status 0, 0 with status 1; 0 warnings about damaged blocks; version 6, from the switch\n"));
}

}  // namespace
}  // namespace scriptsplittest
