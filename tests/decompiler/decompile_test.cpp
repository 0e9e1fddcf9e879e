// The in-memory entry point: every run starts afresh, and no input, however broken,
// crashes it or makes it read outside what it was given.
#include <gtest/gtest.h>

#include <random>

#include "capture.h"
#include "decompiler/tables.h"
#include "script_writer.h"

namespace retrace6test {
namespace {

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
    std::FILE* null = std::fopen("/dev/null", "w");
    ASSERT_NE(null, nullptr);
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
        const int status = decompiler::decompileScript(file, switches(options), null);
        ASSERT_TRUE(status == 0 || status == 1) << "round " << round;
    }
    std::fclose(null);
}

}  // namespace
}  // namespace retrace6test
