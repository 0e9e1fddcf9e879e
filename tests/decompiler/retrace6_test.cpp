// The program as users run it: real files in a fresh directory, exit statuses, and
// everything on standard output.
#include <filesystem>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/script_writer.h"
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

// Where the program's standard output goes in a row of the status table.
enum class Output {
    pipe,     // captured, as a caller reading the output sees it
    devFull,  // /dev/full: every write fails with ENOSPC, as on a full disk
    closed,   // no standard output at all (">&-")
};

// Runs the program through the shell, so that its standard output can be redirected.
testsupport::Run runWith(Output output, const std::vector<std::string>& args, const Bytes& file) {
    if (output == Output::pipe) return runProgram(retrace6, args, {{"s.scr", file}});
    std::vector<std::string> shellArgs = {"-c", output == Output::devFull ? "exec \"$0\" \"$@\" >/dev/full"
                                                                          : "exec \"$0\" \"$@\" >&-",
                                          retrace6};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return runProgram("/bin/sh", shellArgs, {{"s.scr", file}});
}

// Far more output than a stream buffer holds, so that writes fail before the last flush.
Bytes manyStatements() {
    ScriptWriter s;
    for (int i = 0; i < 3000; ++i) s.incVar(7);
    return scrp(s);
}

// 0 only for a run that printed its whole result: callers chain the program, and a run
// whose output stops short of the script's end, or never reached its reader, must show.
TEST(Retrace6, ExitStatuses) {
    const std::string noSpace = "retrace6: cannot write standard output: No space left on device\n";
    const std::string noOutput = "retrace6: cannot write standard output: Bad file descriptor\n";
    const struct {
        const char* why;
        std::vector<std::string> args;
        Bytes file;
        Output output;
        std::string out;  // the whole of it, or with a "..." at its start the end of it
        std::string err;
        int status;
    } cases[] = {
        {"a normal end", {}, scrp(hex("4E 07")), Output::pipe, "[0000] (4E) var7 += 1\nEND\n", "", 0},
        {"the usage text", {"-6q"}, scrp(hex("4E 07")), Output::pipe, usage, "", 0},
        {"the version", {"--version"}, scrp(hex("4E 07")), Output::pipe, "retrace6 1.0.0\n", "", 0},
        {"too small: a header alone", {}, hex("53 43 52 50 00 00 00 08"), Output::pipe,
         "File too small to be a script\n", "", 1},
        {"nine bytes are a whole script", {}, hex("45 58 43 44 00 00 00 09 65"), Output::pipe,
         "[0000] (65) stopObjectCodeA()\nEND\n", "", 0},
        {"unknown tag", {}, hex("73 63 72 70 00 00 00 00 4E 07"), Output::pipe, "Unknown script type!\n", "", 1},
        {"block_stack full", {}, nestedIfs(257), Output::pipe, "...{\nblock_stack full!\n", "", 1},
        {"unknown opcode", {}, scrp(hex("4E 07 04 00")), Output::pipe,
         "[0000] (4E) var7 += 1\nUnknown opcode 0x4 (stack count 0)\n", "", 1},
        {"an empty pop under -h", {"-h"}, scrp(hex("4E 07 1A")), Output::pipe,
         "[0000] (4E) var7 += 1\nNo items on stack to pop!\n", "", 1},
        {"an empty pop without -h goes on", {}, scrp(hex("1A 4E 07")), Output::pipe,
         "No items on stack to pop!\n[0000] (1A) pop(**** INVALID DATA ****)\n[0001] (4E) var7 += 1\nEND\n", "", 0},
        {"a list count that is a variable", {}, scrp(hex("02 06 68 00")), Output::pipe,
         "stackList with variable number of arguments, cannot disassemble\n", "", 1},
        {"a short output to /dev/full", {}, scrp(hex("4E 07")), Output::devFull, "", noSpace, 1},
        {"a long output to /dev/full", {}, manyStatements(), Output::devFull, "", noSpace, 1},
        {"a stop's message to /dev/full", {}, scrp(hex("04 00")), Output::devFull, "", noSpace, 1},
        {"the usage text to /dev/full", {}, {}, Output::devFull, "", noSpace, 1},
        {"the version to /dev/full", {"--version"}, {}, Output::devFull, "", noSpace, 1},
        {"a short output, standard output closed", {}, scrp(hex("4E 07")), Output::closed, "", noOutput, 1},
        {"a long output, standard output closed", {}, manyStatements(), Output::closed, "", noOutput, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = c.args;
        args.push_back("s.scr");
        const auto r = runWith(c.output, args, c.file);
        if (c.out.starts_with("...")) EXPECT_TRUE(r.out.ends_with(c.out.substr(3))) << r.out.substr(r.out.size() - 80);
        else EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(Retrace6, VersionIsTheExactWordAnywhere) {
    const struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"--version"}, "retrace6 1.0.0\n"},
        {{"-8", "s.scr", "--version"}, "retrace6 1.0.0\n"},
        {{"s.scr", "--version", "t.scr"}, "retrace6 1.0.0\n"},  // before the usage of two names
        {{"--versions", "s.scr"}, usage},  // any other word is switch letters
        {{"--VERSION", "s.scr"}, usage},
        {{"-version", "s.scr"}, usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto r = runProgram(retrace6, c.args, {{"s.scr", scrp(hex("4E 07"))}});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// On a terminal the lines go out instruction by instruction rather than in one buffer
// at the end; what arrives must be the same bytes either way.
TEST(Retrace6, ATerminalGetsTheSameOutputAsAPipe) {
    ScriptWriter s;
    auto done = s.label();
    s.pushVarByte(6).jumpUnless(done);
    for (int i = 0; i < 500; ++i) s.incVar(7);
    s.place(done).pushByte(1);
    const Bytes file = scrp(s);
    const auto piped = runProgram(retrace6, {"s.scr"}, {{"s.scr", file}});
    ASSERT_EQ(piped.status, 0);

    testsupport::TempDir dir;
    dir.write("s.scr", file);
    termios raw{};
    cfmakeraw(&raw);  // no newline translation: the bytes as written
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, &raw, nullptr);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal to run it on";
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execl(retrace6.c_str(), retrace6.c_str(), "s.scr", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;  // EIO once the program has gone
    }
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(shown, piped.out);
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

// The structured mode by its long name or its letter; the four switches that turn single
// structures off are refused with it, whichever way it is asked for.
TEST(Retrace6, StructuredModeAndTheSwitchesItRefuses) {
    ScriptWriter s;
    auto head = s.here();
    s.incVar(6).pushVar(6).pushByte(3).binop("<").jumpIf(head);
    const Bytes file = scrp(s);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--structured", "-cx", "s.scr"},
                                                std::vector<std::string>{"s.scr", "-Sxc"}}) {
        const auto r = runProgram(retrace6, args, {{"s.scr", file}});
        EXPECT_EQ(r.out, "do {\n  var6 += 1\n} while (var6 < 3)\nEND\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--structured", "-i", "s.scr"}, std::vector<std::string>{"-se", "s.scr"},
          std::vector<std::string>{"s.scr", "-f", "--structured"}, std::vector<std::string>{"-W", "-s", "s.scr"}}) {
        const auto r = runProgram(retrace6, args, {{"s.scr", file}});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "retrace6: --structured cannot be combined with -i, -e, -f or -w\n");
        EXPECT_EQ(r.status, 1);
    }
}

// The graph on standard output, with the text output's status; dot draws it.
TEST(Retrace6, GraphOnStandardOutput) {
    ScriptWriter s;
    auto head = s.here();
    s.incVar(6).pushVar(6).pushByte(3).binop("<").jumpIf(head).op(0x2F, "no such opcode");
    const auto r = runProgram(retrace6, {"--graph", "-s", "s.scr"}, {{"s.scr", scrp(s)}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("digraph script {\n", 0), 0u);
    EXPECT_NE(r.out.find("stop [shape=octagon, label=\"Unknown opcode 0x2f (stack count 0)\\l\"];"), std::string::npos) << r.out;
    const auto drawn = runProgram("/usr/bin/dot", {"-Tsvg", "g.dot"}, {{"g.dot", std::string_view(r.out)}});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
}

}  // namespace
}  // namespace retrace6test
