// The in-memory entry point: every run starts afresh, and no input, however broken,
// crashes it or makes it read outside what it was given.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "capture.h"
#include "decompiler/tables.h"
#include "decompiler/text_buffer.h"
#include "script_mix.h"
#include "support/script_writer.h"

namespace retrace6test {
namespace {

using testsupport::le32;
using testsupport::operator+;
using testsupport::hex;

TEST(Decompile, ARunStartsAfreshAfterOneThatStopped) {
    // The first run stops with blocks open, a dup numbered, values stacked and an else waiting.
    const Bytes stopped = scrp(hex("02 06 5D 0C 00  02 06 0C  00 01 42 07  73 03 00  02 06  04 00"));
    ScriptWriter s;
    s.pushVarByte(6).dup().binop("+").setVarByte(7);
    const Bytes script = scrp(s);
    const Decompiled fresh = decompile(script);
    EXPECT_EQ(fresh.out, "[0000] (0C) dup[1] = var6\n[0003] (42) var7 = (dup[1] + dup[1])\nEND\n");
    const Decompiled first = decompile(stopped);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(decompile(script).out, fresh.out);
}

TEST(Decompile, ReadsNothingPastTheBytesItIsGiven) {
    // Each script ends in the middle of an instruction, in a block of exactly its size.
    const struct {
        const char* switches;
        Bytes code;
    } cases[] = {
        {"-6", hex("01 FF")},           // a word cut short
        {"-8", hex("01 FF FF")},
        {"-6", hex("02 06 5D 07")},     // a branch whose displacement is cut short
        {"-8", hex("76 14 05 00")},     // an array word cut short, then its message
        {"-6", hex("FA")},              // 0xFA's skipped byte, then its message
        {"-6", hex("6B")},              // a sub-opcode past the end: 0, an unknown one
        {"-6", hex("02 06 5D 03 00 73 F8")},  // a while test looking at a jump cut short
    };
    for (const auto& c : cases) {
        Bytes file = scrp(c.code);
        file.shrink_to_fit();
        const Decompiled d = decompile(file, c.switches);
        EXPECT_TRUE(d.status == 0 || d.status == 1) << d.out;
    }
}

// Random scripts, half of them made of real opcodes with random operands so that they
// get past the first instruction, through the entry point under every version and switch.
TEST(Decompile, RandomBytesNeverCrashIt) {
    std::mt19937 random(20240611);
    const char* const versions[] = {"-6", "-7", "-8", "-p"};
    const char* const extra[] = {"", "-o", "-i", "-e", "-f", "-w", "-cx", "-h", "-efw"};
    const char* const tags[] = {"SCRP", "LSCR", "VERB", "ENCD", "EXCD"};
    const int null = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    for (int round = 0; round < 4000; ++round) {
        const std::string options = std::string(versions[round % 4]) + " " + extra[random() % 9];
        const bool v8 = round % 4 == 2;
        const char* tag = tags[random() % 5];
        Bytes file(tag, tag + 4);
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(random()));
        const std::size_t length = random() % 400;
        if (round % 2 == 0) {
            while (file.size() < length) file.push_back(static_cast<std::uint8_t>(random()));
        } else {
            while (file.size() < length) {
                std::uint8_t op;
                do {
                    op = static_cast<std::uint8_t>(random());
                } while (v8 ? !decompiler::descriptorV8(op) && op > 0x16 && (op < 0x64 || op > 0x76)
                            : !decompiler::descriptorV6(op, decompiler::ScriptVersion::V6, false) && op > 0x1A &&
                                  (op < 0x42 || op > 0x5D) && op != 0x73);
                file.push_back(op);
                // Small operands: jumps that land near, counts that fit, variables of every kind.
                const int operands = static_cast<int>(random() % 5);
                for (int i = 0; i < operands; ++i) {
                    const auto r = random();
                    file.push_back(static_cast<std::uint8_t>(r % 3 == 0 ? r % 8 : r >> 8));
                }
            }
        }
        file.shrink_to_fit();
        const int status = decompiler::decompileScript(file, switches(options), decompiler::Sink::descriptor(null)).status;
        ASSERT_TRUE(status == 0 || status == 1) << "round " << round;
    }
    ::close(null);
}

// Whether the last line is the message of one of the stops that end a run with status 1.
bool endsWithAStopMessage(const std::string& out) {
    const std::size_t start = out.rfind('\n', out.size() - 2) + 1;  // npos + 1 is 0
    const std::string last = out.substr(start);
    return last.starts_with("Unknown opcode ") || last == "Too many items on stack to push!\n" ||
           last == "No items on stack to pop!\n" || last.starts_with("stackList with ") ||
           last == "block_stack full!\n";
}

// Small whole scripts of every container, touching messages and their escapes, lists,
// sub-opcodes, blocks, dups and the version-8 array writes.
struct Fixture {
    const char* name;
    const char* switches;
    Bytes file;
};

std::vector<Fixture> truncationFixtures() {
    std::vector<Fixture> all;
    {
        ScriptWriter s(6);
        auto elsePart = s.label(), done = s.label(), loopEnd = s.label();
        s.pushByte(1).pushByte(1).call(0x68, "beginCutscene, list of 1");
        s.call(0x9D, "actorSet").byte(0x58).message("Bernard");
        s.pushVarByte(4).dup().pushByte(12).binop("==").jumpUnless(elsePart);
        s.call(0xB9, "print_ego").byte(0x4B).raw({'H', 'i', 0xFF, 0x04, 0x05, 0x40, 0xFF, 0x0A}).raw(Bytes(14, 0x00))
            .message("!");
        s.jump(done);
        s.place(elsePart).pushByte(10).call(0x87, "getRandomNumber, pushed").setVar(0x8005);
        s.place(done);
        auto top = s.here();
        s.pushVar(0x4000).pushByte(3).binop("<").jumpUnless(loopEnd);
        s.incVar(0x4000).jump(top);
        s.place(loopEnd).call(0x65, "stopObjectCodeA");
        all.push_back({"version 6 LSCR", "-6", lscr(6, 12, s.code())});
    }
    {
        ScriptWriter s(7);
        s.pushVar(7).pushByte(100).call(0x78, "panCameraTo");
        s.pushVar(10).call(0xBA, "talkActor").raw({'R', 0xFF, 0x0E, 0x02, 0x00}).message("!");
        all.push_back({"version 7 LSCR", "-7", lscr(7, 2001, s.code())});
    }
    {
        // An event table of two entries, offsets counted from the tag.
        ScriptWriter s(6);
        s.call(0x6B, "cursorCommand").byte(0x90);
        s.pushByte(4).pushByte(7).call(0x6B, "cursorCommand").byte(0x99);
        all.push_back({"version 6 VERB", "-6 -o", block("VERB", hex("01 0F 00  0B 11 00  00"), s.code())});
    }
    {
        // A verb table of one entry and the zero word (L = 12).
        ScriptWriter s(8);
        auto done = s.label();
        s.push(0).call(0x76, "array write").byte(0x14).word(5).message("name");
        s.push(7).push(8).push(2).push(1).call(0x76, "array write").byte(0x15).word(6);
        s.pushVar(3).push(640).binop("<").jumpUnless(done);
        s.push(11).push(42).push(2).call(0xBA, "kernelSetFunctions");
        s.place(done).call(0x93, "printLine").byte(0xD1).raw({'H', 'i', 0xFF, 0x0C, 0x0F, 0x00, 0x00, 0x00}).message("!");
        all.push_back({"version 8 VERB", "-8", block("VERB", hex("02 00 00 00  0C 00 00 00  00 00 00 00"), s.code())});
    }
    {
        ScriptWriter s(6);
        s.pushByte(1).pushByte(8).call(0x74, "startSound");
        s.pushByte(1).call(0xDA, "openFile, pushed").message("save.dat").setVarByte(9);
        all.push_back({"Humongous SCRP", "-p", scrp(s)});
    }
    return all;
}

// Every length of each fixture, from none at all to the whole file, in a block of exactly
// that size (so the sanitizer sees any read past it), with and without -h. Each run must
// end at a clean line: a header message, the closing report, or a stop's message.
TEST(Decompile, EveryTruncationOfAScriptEndsCleanly) {
    for (const Fixture& f : truncationFixtures()) {
        for (const char* halt : {"", " -h"}) {
            const std::string switchText = std::string(f.switches) + halt;
            const Decompiled whole = decompile(f.file, switchText);
            ASSERT_EQ(whole.status, 0) << f.name << switchText << "\n" << whole.out;
            ASSERT_NE(whole.out.find("END\n"), std::string::npos) << f.name << "\n" << whole.out;
            for (std::size_t length = 0; length <= f.file.size(); ++length) {
                SCOPED_TRACE(std::string(f.name) + switchText + ", " + std::to_string(length) + " bytes");
                const Bytes cut(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(length));
                const Decompiled d = decompile(cut, switchText);
                ASSERT_FALSE(d.out.empty());
                ASSERT_EQ(d.out.back(), '\n');
                if (length <= 8) {
                    EXPECT_EQ(d.out, "File too small to be a script\n");
                    EXPECT_EQ(d.status, 1);
                } else if (d.status == 0) {
                    EXPECT_TRUE(d.out.find("END\n") != std::string::npos) << d.out;
                } else {
                    EXPECT_EQ(d.status, 1);
                    EXPECT_TRUE(endsWithAStopMessage(d.out)) << d.out;
                }
            }
        }
    }
}

// Counts, numbers and tables as large as their fields allow.
TEST(Decompile, EnormousCountsAndTables) {
    const Bytes nonZero = le32(0x01010101);
    Bytes endlessVerbs;  // verb entries to the end of the data, no zero word
    for (int i = 0; i < 200; ++i) endlessVerbs = endlessVerbs + nonZero;
    Bytes endlessEvents;  // events to the end of the data (byte 188, before the first offset), no event 0
    for (int i = 0; i < 60; ++i) endlessEvents = endlessEvents + hex("01 FF FF");
    const struct {
        const char* why;
        const char* switches;
        Bytes file;
        int status;
        const char* out;  // the whole output, or null when only its end is checked
        const char* outEnd;
    } cases[] = {
        {"a list count of 2^31 - 1", "-8", scrp(hex("01 FF FF FF 7F  81")), 1,
         "stackList with 2147483647 arguments, more than the stack holds, cannot disassemble\n", nullptr},
        {"a list count of -2^31 takes nothing", "-8", scrp(hex("01 00 00 00 80  81")), 0,
         "[0000] (81) beginCutscene([])\nEND\n", nullptr},
        {"as many items as the stack holds, none of them there", "-6 -h", scrp(hex("01 80 00  68")), 1,
         "No items on stack to pop!\n", nullptr},
        {"a verb table running off the data ends with it", "-8", block("VERB", endlessVerbs, {}), 0, nullptr,
         "  16843009 - 100FDDD\nEND\n"},  // 100 entries: L = 804
        {"an event table running off the data ends with it", "-6", block("VERB", endlessEvents, {}), 0, nullptr,
         "   1 - FFFF\nEND\n"},
        {"a version-8 script number of -1", "-8", lscr(8, -1, hex("6E C8 00 00 00")), 0,
         "Script# -1\n[0000] (6E) var200 += 1\nEND\n", nullptr},
        {"a variable number with every bit set", "-8", scrp(hex("6E FF FF FF FF")), 0,
         "[0000] (6E) bitvar2147483647 += 1\nEND\n", nullptr},
        {"the largest and smallest constants", "-8", scrp(hex("01 FF FF FF 7F  01 00 00 00 80  0F  06")), 0,
         "[0000] (06) pop((2147483647 - -2147483648))\nEND\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Decompiled d = decompile(c.file, c.switches);
        EXPECT_EQ(d.status, c.status);
        if (c.out != nullptr) {
            EXPECT_EQ(d.out, c.out);
        } else {
            EXPECT_TRUE(d.out.ends_with(c.outEnd)) << d.out.substr(d.out.size() > 200 ? d.out.size() - 200 : 0);
        }
    }
}

// Texts that would overflow a line: a pushed result that already fills one, used inside
// another statement and left over for the closing report.
TEST(Decompile, APushedResultThatFillsALineIsCutWhereverItPrints) {
    const std::string long_(9000, 'a');
    ScriptWriter s(6);
    s.pushByte(1).call(0xDA, "openFile, pushed").message(long_).setVarByte(9);
    s.pushByte(1).call(0xDA, "openFile, pushed").message(long_);
    const Decompiled d = decompile(scrp(s));
    EXPECT_EQ(d.status, 0);
    const std::string full = "openFile(1,\"" + long_;
    const std::string statement = "[0000] (42) " + ("var9 = " + full).substr(0, decompiler::TextBuffer::capacity - 1) + "\n";
    const std::string report = "END\nStack count: 1\nStack contents:\n" +
                               full.substr(0, decompiler::TextBuffer::capacity - 1) + "\n";
    EXPECT_EQ(d.out, statement + report);
}

// The text reaches the caller in pieces of the output buffer's size, and on a terminal
// instruction by instruction; the bytes must not depend on the sink nor on where the
// pieces fall.
TEST(Decompile, TheOutputIsTheSameInEverySink) {
    ScriptWriter s(6);
    auto done = s.label();
    s.pushVarByte(6).jumpUnless(done);
    s.pushByte(1).call(0xDA, "openFile, pushed").message(std::string(9000, 'a')).setVarByte(9);
    for (int i = 0; i < 6000; ++i) s.incVar(7);  // twice as much text as the buffer holds
    s.place(done).pushByte(1).pushByte(2);  // left on the stack for the closing report
    const Bytes file = scrp(s);
    const std::string expected = decompile(file).out;
    ASSERT_TRUE(expected.ends_with("END\nStack count: 2\nStack contents:\n2\n1\n"));
    ASSERT_GT(expected.size(), 2 * decompiler::Output::capacity);

    testsupport::TempDir dir;
    {
        SCOPED_TRACE("a file, written from its start");
        const int fd = ::open((dir / "a.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const auto result = decompiler::decompileScript(file, {}, decompiler::Sink::descriptor(fd));
        ::close(fd);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.writeError, 0);
        EXPECT_EQ(testsupport::textOf(*dir.read("a.txt")), expected);
    }
    {
        SCOPED_TRACE("a file, written at its position and left open");
        dir.write("b.txt", std::string_view("kept\n"));
        const int fd = ::open((dir / "b.txt").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(decompiler::decompileScript(file, {}, decompiler::Sink::descriptor(fd)).status, 0);
        EXPECT_EQ(::write(fd, "after\n", 6), 6) << "the descriptor was closed";
        ::close(fd);
        EXPECT_EQ(testsupport::textOf(*dir.read("b.txt")), "kept\n" + expected + "after\n");
    }
    {
        SCOPED_TRACE("a pipe, read as it is written");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::string piped;
        std::thread reader([&piped, in = fds[0]] {
            char chunk[4096];
            for (ssize_t n; (n = ::read(in, chunk, sizeof chunk)) > 0;) piped.append(chunk, static_cast<std::size_t>(n));
        });
        const auto result = decompiler::decompileScript(file, {}, decompiler::Sink::descriptor(fds[1]));
        ::close(fds[1]);
        reader.join();
        ::close(fds[0]);
        EXPECT_EQ(result.writeError, 0);
        EXPECT_EQ(piped, expected);
    }
    {
        SCOPED_TRACE("memory, appended to what the string holds");
        std::string text = "kept\n";
        EXPECT_EQ(decompiler::decompileScript(file, {}, decompiler::Sink::memory(text)).status, 0);
        EXPECT_EQ(text, "kept\n" + expected);
    }
}

// A caller that decodes many scripts into files of its own (and records each status)
// must be able to tell a result that never reached its file: the status is the
// decoder's, and the cause of the failed write comes with it.
TEST(Decompile, AFailedWriteIsReportedToTheCaller) {
    ScriptWriter s;
    for (int i = 0; i < 3000; ++i) s.incVar(7);  // more than the output buffer holds
    const struct {
        const char* why;
        Bytes file;
        int status;
    } cases[] = {
        {"a whole run", scrp(s), 0},
        {"a short run", scrp(hex("4E 07")), 0},
        {"a run that stops", scrp(hex("4E 07 04")), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const int full = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        const auto result = decompiler::decompileScript(c.file, {}, decompiler::Sink::descriptor(full));
        ::close(full);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.writeError, ENOSPC);
    }
    // The next run, into a sink that works, knows nothing of the failure.
    EXPECT_EQ(decompiler::decompileScript(scrp(hex("4E 07")), {}, decompiler::Sink::discard()).writeError, 0);
}

// The benchmarks' scripts must be what they stand for: whole scripts that decode to
// their end, with blocks, messages and calls, and nothing left on the stack.
TEST(Decompile, TheBenchmarkMixDecodesToItsEnd) {
    for (const std::uint32_t seed : {1u, 2u, 77u}) {
        for (const std::size_t size : {std::size_t{2048}, std::size_t{20480}, std::size_t{65536}}) {
            SCOPED_TRACE(std::to_string(seed) + ", " + std::to_string(size) + " bytes");
            const Bytes file = mixedScript(size, seed);
            ASSERT_LE(file.size(), size);
            ASSERT_GE(file.size(), size - 400);
            const Decompiled d = decompile(file);
            EXPECT_EQ(d.status, 0);
            EXPECT_TRUE(d.out.ends_with("(65) stopObjectCodeA()\nEND\n")) << d.out.substr(d.out.size() - 200);
            for (const char* absent : {"Unknown", "INVALID", "No items", "jump "}) EXPECT_EQ(d.out.find(absent), std::string::npos) << absent;
            for (const char* present : {"} else {", "} else if (", "while (", "startScriptEx(", "talkActor(\"", "dup[", ":newline:"}) {
                EXPECT_NE(d.out.find(present), std::string::npos) << present;
            }
        }
    }
}

// The same for the scripts shaped like compiled ones, which must also nest their blocks
// deep and hold the calls and texts that make them what they stand for.
TEST(Decompile, TheCompiledShapeDecodesToItsEnd) {
    for (const std::uint32_t seed : {1u, 2u, 77u, 1000u}) {
        for (const std::size_t size : {std::size_t{2048}, std::size_t{20480}, std::size_t{65536}}) {
            SCOPED_TRACE(std::to_string(seed) + ", " + std::to_string(size) + " bytes");
            const Bytes file = compiledScript(size, seed);
            ASSERT_LE(file.size(), size);
            ASSERT_GE(file.size(), size - size / 4);
            const Decompiled d = decompile(file);
            EXPECT_EQ(d.status, 0);
            EXPECT_TRUE(d.out.ends_with("(65) stopObjectCodeA()\nEND\n")) << d.out.substr(d.out.size() - 200);
            for (const char* absent : {"Unknown", "INVALID", "No items", "jump "}) EXPECT_EQ(d.out.find(absent), std::string::npos) << absent;
            if (size < 20480) continue;  // too short to hold every form
            for (const char* present : {"} else {", "} else if (", "while (", "startScript(", "startScriptEx(", "ifClassOfIs(",
                                        "talkActor(\"", "setObjectName(\"", "print_ego_msg(\"", ":wait:",
                                        ")         if ("}) {  // four blocks deep
                EXPECT_NE(d.out.find(present), std::string::npos) << present;
            }
        }
    }
}

}  // namespace
}  // namespace retrace6test
