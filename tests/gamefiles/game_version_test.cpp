// The script version that a game's own files tell: from the index's MAXS, from the data,
// from the file name, in that order; a switch wins, and says so where they disagree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/script_writer.h"
#include "game_writer.h"
#include "small_scripts.h"
#include "gamefiles/game_version.h"
#include "split_check.h"

namespace scriptsplittest {
namespace {

using decompiler::ScriptVersion;
using gamefiles::GameVersion;
using retrace6test::ScriptWriter;

Bytes stopCode() { return stateCode(4); }
// stateCode takes no version, so version 8 gets its own code from a ScriptWriter made for 8.
// gameOf picks between the two by the version it builds.
Bytes stopCodeV8() {
    ScriptWriter s(8);
    s.push(3).setVar(5);
    return s.code();
}

// A game of `version` whose data tells its version (two objects; version 8: RMSC), or
// does not (`telling` false: no objects, one local script; version 8 keeps its RMSC).
GameWriter gameOf(int version, bool telling) {
    GameWriter g(version);
    const Bytes code = version == 8 ? stopCodeV8() : stopCode();
    // Both tables hold one entry, verb 1, and both give its code offset 12, but from different
    // origins: verbsV6 counts from the tag (8 header + 3 entry + 1 end byte), verbsV8 from the
    // start of the body (8 entry + 4 end word).
    const Bytes verbs = version == 8 ? verbsV8({{1, code}}) : verbsV6({{1, code}});
    // The room has to come first: object, local and global all append to the last room added.
    g.room(3);
    // Two objects with different numbers are what make the CDHD layout visible. A version-7 CDHD
    // opens with the bytes 00 00 00 07, so a reader expecting the number there, as in version 6,
    // gets 0 for both; at the right offset it gets 31 and 32.
    if (telling) g.object(31, verbs).object(32, verbs);
    // A version-6 LSCR keeps its number in one byte, so 200 fits and 2000 would be cut; version 7
    // has two bytes and version 8 four. A silent version-8 game gets no local, yet data() still
    // writes an empty RMSC.
    if (version != 8 || telling) g.local(version == 6 ? 200 : 2000, code);
    // The number 7 is not in the data, as a SCRP block holds code alone; it reaches a reader
    // through the index's DSCR or DIRS.
    g.global(7, code);
    return g;
}

TEST(GameVersion, EachWitnessAlone) {
    // The second member marks the Humongous dialect, which shares ScriptVersion::V6 and so differs
    // from v6 by this flag alone.
    const GameVersion v6{ScriptVersion::V6, false}, v7{ScriptVersion::V7, false}, v8{ScriptVersion::V8, false},
        he{ScriptVersion::V6, true};
    // The index: by MAXS body size alone.
    EXPECT_EQ(gamefiles::versionFromMaxs(30), v6);
    EXPECT_EQ(gamefiles::versionFromMaxs(130), v7);
    EXPECT_EQ(gamefiles::versionFromMaxs(168), v8);
    // 29 and 131 sit one byte off the known sizes 30 and 130, so a range check in place of an
    // exact match would fail here.
    for (const std::size_t other : {0, 29, 44, 131, 200}) EXPECT_FALSE(gamefiles::versionFromMaxs(other)) << other;
    EXPECT_FALSE(gamefiles::versionFromMaxs(std::nullopt));
    // The data.
    for (const int version : {6, 7, 8}) {
        SCOPED_TRACE(version);
        GameWriter telling = gameOf(version, true);
        EXPECT_EQ(gamefiles::versionFromData(telling.data()), (GameVersion{ScriptVersion(version), false}));
        // A version-8 room always holds its RMSC.
        GameWriter silent = gameOf(version, false);
        // For version 8 the silent game is built but not judged, since its RMSC is still evidence.
        if (version != 8) {
            EXPECT_FALSE(gamefiles::versionFromData(silent.data()));
        }
    }
    {
        // 2000 is D0 07 and 2256 is D0 08 in little-endian order. Read as one-byte version-6
        // numbers both would be 208, a duplicate; the second byte tells them apart.
        SCOPED_TRACE("version-7 local numbers that share their first byte");
        GameWriter g(7);
        g.room(1).local(2000, stopCode()).local(2256, stopCode());
        EXPECT_EQ(gamefiles::versionFromData(g.data()), v7);
    }
    EXPECT_FALSE(gamefiles::versionFromData(Bytes{}));
    // Well-formed outer blocks around a ROOM of three zero bytes, too few for even one 8-byte
    // block header: there is nothing to judge by, and the answer is empty.
    EXPECT_FALSE(gamefiles::versionFromData(block("LECF", block("LFLF", block("ROOM", Bytes(3, 0))))));
    // The name.
    const struct {
        // The rows fix three rules: case does not matter, an extension ending in 0 tells nothing,
        // and a dot in a folder name is not taken for the file's extension.
        const char* name;
        std::optional<GameVersion> version;
    } names[] = {
        {"GAME.001", v6}, {"dir/game.001", v6}, {"GAME.LA1", v7}, {"game.la2", v7}, {"GAME.HE1", he},
        {"game.he1", he}, {"GAME.000", std::nullopt}, {"GAME.LA0", std::nullopt}, {"GAME", std::nullopt},
        {"d.001/GAME", std::nullopt},
    };
    for (const auto& n : names) EXPECT_EQ(gamefiles::versionFromName(n.name), n.version) << n.name;
}

TEST(Scriptsplit, FindsTheVersionFromTheIndexTheDataOrTheNameInThatOrder) {
    // Each row silences or sets the witnesses one by one: dataTells for the data, withIndex and
    // maxs for the index, dataName for the name, where g.dat tells nothing. In the rows about
    // order the version-7 game is named G.001, a version-6 name, so a wrong order would show in
    // the summary.
    const struct {
        const char* why;
        int version;
        bool dataTells;
        bool withIndex;
        std::size_t maxs;  // 0: the version's own size
        const char* dataName;
        const char* says;  // the end of the summary line
        const char* err;
    } cases[] = {
        {"version 6 from the index", 6, false, true, 0, "g.dat", "version 6, from the index", ""},
        {"version 7 from the index", 7, false, true, 0, "g.dat", "version 7, from the index", ""},
        {"version 8 from the index", 8, false, true, 0, "g.dat", "version 8, from the index", ""},
        {"version 6 from the data", 6, true, false, 0, "g.dat", "version 6, from the data", ""},
        {"version 7 from the data", 7, true, false, 0, "g.dat", "version 7, from the data", ""},
        {"version 8 from the data", 8, true, false, 0, "g.dat", "version 8, from the data", ""},
        {"version 6 from the name", 6, false, false, 0, "G.001", "version 6, from the file name", ""},
        {"version 7 from the name", 7, false, false, 0, "G.LA1", "version 7, from the file name", ""},
        {"the dialect from the name", 6, false, false, 0, "G.HE1", "the Humongous dialect of version 6, from the file name", ""},
        {"the dialect of an index's version 6", 6, false, true, 0, "G.HE1",
         "the Humongous dialect of version 6, from the index and the file name", ""},
        {"the index before the data", 7, true, true, 0, "G.001", "version 7, from the index", ""},
        {"a MAXS of another size tells nothing", 7, true, true, 44, "G.001", "version 7, from the data", ""},
        {"nothing tells", 6, false, false, 0, "g.dat", "version 6, by default",
         "scriptsplit: neither the index, the data nor the file name tells the script version; decoded as version 6 (give -6, -7, -8 or -p)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        GameWriter g = gameOf(c.version, c.dataTells);
        // data() must run before index(): it records where each global script landed, and index()
        // writes its directory from those records.
        const Bytes plain = g.data();
        Files files = {{c.dataName, plain}};
        std::vector<std::string> args = {c.dataName, "out"};
        if (c.withIndex) {
            files.push_back({"i", g.index(0, c.maxs)});
            args.push_back("--index");
            args.push_back("i");
        }
        const ProgramRun r = split(args, files);
        EXPECT_THAT(r.out, testing::EndsWith(std::string("; ") + c.says + "\n"));
        // The listing can give global script 7 of room 3 its number because the index is there to
        // supply it.
        if (c.withIndex) {
            EXPECT_EQ(r.err, c.err);
            EXPECT_THAT(listing(tsvRows(r, "out")), testing::Contains("global 3 7 global/script-0007.txt"));
        }
        // Decoded as retrace6 decodes it under the version found.
        const std::string switchFor = c.version == 8 ? "-8" : c.version == 7 ? "-7"
                                      : std::string(c.dataName) == "G.HE1" ? "-p" : "-6";
        // The summary could name the right version while the decoding used another, so the output
        // is also compared with retrace6's under the matching switch.
        expectLikeRetrace6(r, "out", {switchFor}, plain);
    }
}

TEST(Scriptsplit, ASwitchWinsAndOneLineNamesBothWhereTheFilesDisagree) {
    GameWriter g = gameOf(7, true);
    const Bytes plain = g.data();
    const struct {
        const char* why;
        std::vector<std::string> args;
        const char* err;
        const char* says;
    } cases[] = {
        {"-6 on a version-7 index", {"-6", "G.LA1", "out"},
         "scriptsplit: the switch says version 6, but the index says version 7; decoded as version 6\n",
         "version 6, from the switch"},
        {"-p on a version-7 index", {"G.LA1", "-xp", "out"},
         "scriptsplit: the switch says the Humongous dialect of version 6, but the index says version 7; decoded as "
         "the Humongous dialect of version 6\n",
         "the Humongous dialect of version 6, from the switch"},
        {"a switch that agrees", {"-7", "G.LA1", "out"}, "", "version 7, from the switch"},
        {"a display switch is no version switch", {"-x", "G.LA1", "out"}, "", "version 7, from the index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // No --index is given here: the index is found as G.LA0 beside G.LA1. The line check below
        // also covers an empty err: find gives npos, npos + 1 wraps to 0, and substr(0, 0) is
        // empty.
        const ProgramRun r = split(c.args, {{"G.LA1", plain}, {"G.LA0", g.index()}});
        // The first line; a wrong version may well bring more (object numbers read
        // from the version field).
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
        EXPECT_THAT(r.out, testing::EndsWith(std::string("; ") + c.says + "\n"));
    }
    {
        SCOPED_TRACE("the data disagrees where the index tells nothing");
        // A MAXS body of 44 bytes matches no version, so the data becomes the witness that the
        // message names against the switch.
        const ProgramRun r = split({"-8", "G.LA1", "out"}, {{"G.LA1", plain}, {"G.LA0", g.index(0, 44)}});
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
                  "scriptsplit: the switch says version 8, but the data says version 7; decoded as version 8\n");
    }
}

}  // namespace
}  // namespace scriptsplittest

namespace scriptsplittest {
namespace {

TEST(Scriptsplit, TheBundledExamplesAreTheBuildersAndTellTheirOwnVersions) {
    // The checked-in games are what the builder writes today: a change to one without
    // the other would show here, not to a user who runs the examples.
    const testsupport::Run built = testsupport::runProgram("/bin/sh", {"-c", std::string("'") + MAKE_EXAMPLE_GAME_PATH + "' ."});
    // Everything below reads the files that this run wrote into its own folder, so a failed build
    // ends the test here.
    ASSERT_EQ(built.status, 0) << built.err;
    const struct {
        const char* data;
        const char* index;
        const char* says;
        const char* retraceSwitch;
    } games[] = {
        {"EXAMPLE.001", "EXAMPLE.000", "version 6, from the index", "-6"},
        {"EXAMPLE7.LA1", "EXAMPLE7.LA0", "version 7, from the index", "-7"},
        {"EXAMPLE8.LA1", "EXAMPLE8.LA0", "version 8, from the index", "-8"},
    };
    const std::filesystem::path bundled = EXAMPLE_GAMES_DIR;
    for (const auto& g : games) {
        SCOPED_TRACE(g.data);
        const auto data = testsupport::readFile(bundled / g.data);
        const auto index = testsupport::readFile(bundled / g.index);
        // Both files are dereferenced below, so a missing one must stop the test.
        ASSERT_TRUE(data && index);
        EXPECT_EQ(built.dir->read(g.data), data);
        EXPECT_EQ(built.dir->read(g.index), index);
        const ProgramRun r = split({g.data, "out"}, {{g.data, *data}, {g.index, *index}});
        EXPECT_THAT(r.out, testing::EndsWith(std::string("; ") + g.says + "\n"));
        Bytes plain = *data;
        // The version-6 example is stored XORed with 0x69, and XORing again restores it. split
        // above got the stored bytes; versionFromData and the retrace6 comparison get the plain
        // ones.
        if (std::string(g.retraceSwitch) == "-6") plain = GameWriter::xored(plain, 0x69);
        expectLikeRetrace6(r, "out", {g.retraceSwitch}, plain);
        // Every witness alone tells the same, where it tells anything.
        const auto fromData = gamefiles::versionFromData(plain);
        ASSERT_TRUE(fromData);
        // The first 9 characters of says are the version alone: "version 6, from the index" gives
        // "version 6".
        EXPECT_EQ(gamefiles::versionText(*fromData), std::string(g.says).substr(0, 9));
    }
}

}  // namespace
}  // namespace scriptsplittest
