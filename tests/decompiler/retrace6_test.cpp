// The program as users run it: real files in a fresh directory, exit statuses, and
// everything on standard output.
#include <filesystem>

#include <gtest/gtest.h>

#include "script_writer.h"
#include "support/run_program.h"

namespace retrace6test {
namespace {

using testsupport::hex;
using testsupport::runProgram;

const std::string retrace6 = PROGRAM_PATH;

const char* const usage =
    "SCUMM Script decompiler\nSyntax:\n\tretrace6 [-o] filename\nFlags:\n\t-6\tInput Script is v6\n"
    "\t-7\tInput Script is v7\n\t-8\tInput Script is v8\n\t-o\tAlways Show offsets\n"
    "\t-p\tInput Script is from Humongous Entertainment game\n\t-i\tDon't output ifs\n"
    "\t-e\tDon't output else\n\t-f\tDon't output else-if\n\t-w\tDon't output while\n"
    "\t-c\tDon't show opcode\n\t-x\tDon't show offsets\n\t-h\tHalt on error\n";

TEST(Retrace6, UsageAndItsStatus) {
    const std::vector<std::string> cases[] = {{}, {"-6q", "s.scr"}, {"s.scr", "t.scr"}, {"-8"}};
    for (const auto& args : cases) {
        const auto r = runProgram(retrace6, args, {{"s.scr", scrp(hex("4E 07"))}, {"t.scr", scrp(hex("4E 07"))}});
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Retrace6, AFileThatCannotBeOpened) {
    const auto r = runProgram(retrace6, {"-8", "missing file.scr"});
    EXPECT_EQ(r.out, "Unable to open missing file.scr\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Retrace6, AFolderIsReportedAsUnreadableNotAsTooSmall) {
    // A folder opens for reading but yields a read error: a failure, not "File too small".
    auto dir = std::make_shared<testsupport::TempDir>();
    std::filesystem::create_directory(*dir / "scripts");
    const auto r = testsupport::runIn(dir, retrace6, {"scripts"});
    EXPECT_EQ(r.out, "Unable to open scripts\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Retrace6, DecodesAFileWithSwitchesInAnyOrder) {
    ScriptWriter s;
    s.pushVarByte(6).pushByte(1).binop("+").setVarByte(7);
    const auto r = runProgram(retrace6, {"s.scr", "-X", "-", "-c"}, {{"s.scr", lscr(6, 3, s.code())}});
    EXPECT_EQ(r.out, "Script# 3\nvar7 = (var6 + 1)\nEND\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.dir->files(), std::vector<std::string>{"s.scr"}) << "nothing is written beside the input";
}

TEST(Retrace6, ExitStatusesOfTheStops) {
    const struct {
        const char* why;
        std::vector<std::string> args;
        Bytes file;
        const char* out;
        int status;
    } cases[] = {
        {"too small", {}, hex("53 43 52 50 00 00 00 00 4E"), "File too small to be a script\n", 0},
        {"unknown tag", {}, hex("73 63 72 70 00 00 00 00 4E 07"), "Unknown script type!\n", 0},
        {"unknown opcode", {}, scrp(hex("4E 07 04 00")), "[0000] (4E) var7 += 1\nUnknown opcode 0x4 (stack count 0)\n", 1},
        {"an empty pop under -h", {"-h"}, scrp(hex("4E 07 1A")),
         "[0000] (4E) var7 += 1\nNo items on stack to pop!\n", 1},
        {"an empty pop without -h goes on", {}, scrp(hex("1A 4E 07")),
         "No items on stack to pop!\n[0000] (1A) pop(**** INVALID DATA ****)\n[0001] (4E) var7 += 1\nEND\n", 0},
        {"a list count that is a variable", {}, scrp(hex("02 06 68 00")),
         "stackList with variable number of arguments, cannot disassemble\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = c.args;
        args.push_back("s.scr");
        const auto r = runProgram(retrace6, args, {{"s.scr", c.file}});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(Retrace6, BlockStackFullEndsWithStatusZero) {
    ScriptWriter s;
    auto done = s.label();
    for (int i = 0; i < 257; ++i) s.pushVarByte(6).jumpUnless(done);
    s.op(0x4E, "var7 += 1").byte(7);
    s.place(done);
    const auto r = runProgram(retrace6, {"s.scr"}, {{"s.scr", scrp(s)}});
    EXPECT_TRUE(r.out.ends_with("{\nblock_stack full!\n"));
    EXPECT_EQ(r.status, 0);
}

TEST(Retrace6, OnlyTheFirst64KiBOfALongFileAreRead) {
    // A message fills the file up to byte 65533; the increment at 65535 finds its
    // operand, byte 65536, past what is read (0: var0), and the decrement after it is
    // never reached.
    Bytes file = hex("53 43 52 50 00 00 00 00  FA 00");
    file.insert(file.end(), 65534 - file.size(), 'a');
    file.push_back(0x00);
    file.push_back(0x4E);
    for (std::uint8_t b : hex("07 56 07")) file.push_back(b);
    const auto r = runProgram(retrace6, {"s.scr"}, {{"s.scr", file}});
    const std::size_t second = r.out.find('\n') + 1;
    EXPECT_EQ(r.out.substr(second), "[FFF7] (4E) var0 += 1\nEND\n");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace retrace6test
