// The command line: switch letters, versions, the file name and the usage text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "decompiler/options.h"

namespace retrace6test {
namespace {

using decompiler::CommandLine;
using decompiler::ScriptVersion;

// Feeds argument lists to the command-line parser and checks the version, flags and file name that
// come back, then compares the usage text as a whole. The helper puts the program name in front,
// since the parser expects it as argv[0], and works on its own copy of the list. An empty optional
// is the parser's way of asking for the usage text, so tests that read the options first assert
// that there is a result.
std::optional<CommandLine> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "retrace6");
    return decompiler::parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(Options, VersionSwitchesTheLastDecides) {
    const struct {
        std::vector<const char*> args;
        ScriptVersion version;
        int jumpOpcode;
        bool humongous;
    } cases[] = {
        {{"f"}, ScriptVersion::V6, 0x73, false},
        {{"-7", "f"}, ScriptVersion::V7, 0x73, false},
        {{"-8", "f"}, ScriptVersion::V8, 0x66, false},
        {{"-8", "-p", "f"}, ScriptVersion::V6, 0x73, true},
        {{"-p", "-8", "f"}, ScriptVersion::V8, 0x66, true},  // the Humongous flag stays set
        {{"-p8", "f"}, ScriptVersion::V8, 0x66, true},
        {{"f", "-8", "-6"}, ScriptVersion::V6, 0x73, false},
    };
    // A version switch sets the jump opcode along with the version, so the two must change
    // together. With -8 -p, -8 gives V8 and 0x66, then -p puts back V6 and 0x73 and sets
    // humongous. In the other order -8 comes last, so V8 and 0x66 stand.
    for (const auto& c : cases) {
        const auto line = parse(c.args);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->options.version, c.version);
        EXPECT_EQ(line->options.jumpOpcode, c.jumpOpcode);
        EXPECT_EQ(line->options.humongous, c.humongous);
        EXPECT_STREQ(line->fileName, "f");
    }
}

TEST(Options, FlagsAreFoldedAndStaySet) {
    // Upper and lower case letters count alike, several may share one dash, and a dash with no
    // letters is accepted and changes nothing. The file name may stand between switches.
    const auto line = parse({"-OIEF", "s.scr", "-w", "-", "-cXh"});
    ASSERT_TRUE(line);
    const decompiler::DecoderOptions& o = line->options;
    EXPECT_TRUE(o.alwaysShowOffsets && o.noIf && o.noElse && o.noElseIf && o.noWhile && o.hideOpcode &&
                o.hideOffsets && o.haltOnError);
    EXPECT_STREQ(line->fileName, "s.scr");
    // A file name alone shows that each of these flags starts off, so the true values above come
    // from the switches.
    const auto none = parse({"s.scr"});
    ASSERT_TRUE(none);
    const decompiler::DecoderOptions& d = none->options;
    EXPECT_FALSE(d.alwaysShowOffsets || d.noIf || d.noElse || d.noElseIf || d.noWhile || d.hideOpcode ||
                 d.hideOffsets || d.haltOnError || d.humongous);
}

TEST(Options, WhatCallsForTheUsage) {
    const std::vector<const char*> cases[] = {
        {},                      // no file name
        {"-8"},                  // switches only
        {"a.scr", "b.scr"},      // two file names
        {"-6q", "a.scr"},        // an unknown letter, after a known one
        {"a.scr", "--"},         // "-" is no letter
    };
    for (const auto& args : cases) EXPECT_FALSE(parse(args));
}

TEST(Options, TheUsageText) {
    CapturedOutput out;
    decompiler::printUsage(out.file());
    // The comparison is exact, so a change to the order, the tabs or the final newline fails here.
    EXPECT_EQ(out.text(),
              "SCUMM Script decompiler\n"
              "Syntax:\n"
              "\tretrace6 [-o] filename\n"
              "Flags:\n"
              "\t-6\tInput Script is v6\n"
              "\t-7\tInput Script is v7\n"
              "\t-8\tInput Script is v8\n"
              "\t-o\tAlways Show offsets\n"
              "\t-p\tInput Script is from Humongous Entertainment game\n"
              "\t-i\tDon't output ifs\n"
              "\t-e\tDon't output else\n"
              "\t-f\tDon't output else-if\n"
              "\t-w\tDon't output while\n"
              "\t-c\tDon't show opcode\n"
              "\t-x\tDon't show offsets\n"
              "\t-h\tHalt on error\n");
}

}  // namespace
}  // namespace retrace6test
