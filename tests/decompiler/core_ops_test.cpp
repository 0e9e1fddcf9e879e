// The two decoders: dispatch and the core instructions, through whole (small) scripts.
#include <gtest/gtest.h>

#include "capture.h"
#include "support/script_writer.h"

namespace retrace6test {
namespace {

using testsupport::hex;

struct Case {
    const char* why;
    const char* switches;
    Bytes code;
    const char* expected;
};

// The checks are EXPECTs, so a failing row doesn't hide the rows after it, and the trace names the
// row by its why text. A script that stops early can't be listed here, since status 0 is required.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Decompiled d = decompile(scrp(c.code), c.switches);
        EXPECT_EQ(d.out, c.expected);
        EXPECT_EQ(d.status, 0);
    }
}

// Nothing consumes these pushes, so the values show up only in the closing report, top of stack
// first. Operands are little-endian: 03 03 40 pushes variable 0x4003, where the 0x4000 bit selects
// a local and leaves 3, hence localvar3 above the earlier var6.
TEST(CoreOps, PushesOfConstantsAndVariables) {
    runCases({
        {"a byte constant is unsigned", "-6", hex("00 FF"), "END\nStack count: 1\nStack contents:\n255\n"},
        {"a word constant is signed", "-6", hex("01 FF FF"), "END\nStack count: 1\nStack contents:\n-1\n"},
        {"a version-8 word is 32 bits", "-8", hex("01 FF FF FF 7F"),
         "END\nStack count: 1\nStack contents:\n2147483647\n"},
        {"byte and word variables", "-6", hex("02 06  03 03 40"),
         "END\nStack count: 2\nStack contents:\nlocalvar3\nvar6\n"},
        {"version-8 variable push is 0x02", "-8", hex("02 C8 00 00 00"),
         "END\nStack count: 1\nStack contents:\nvar200\n"},
    });
}

// var300 is pushed before 1, so it lies deeper and must print on the left. Swapped operands would
// change the meaning of operators such as - or <, yet still give plausible text.
TEST(CoreOps, EveryBinaryOperatorTakesTheDeeperItemAsItsLeftOperand) {
    static constexpr const char* spellings[] = {"==", "!=", ">", "<", "<=", ">=", "+", "-",
                                                "*",  "/",  "&&", "||", "&", "|", "%"};
    for (const int version : {6, 7, 8}) {
        for (const char* spelling : spellings) {
            // The string_view makes this compare characters; == on two const char pointers would
            // compare addresses.
            if (version != 8 && std::string_view(spelling) == "%") continue;  // no such opcode before 8
            SCOPED_TRACE(std::string("version ") + std::to_string(version) + " " + spelling);
            ScriptWriter s(version);
            // 300 and 301 don't fit in one byte, so versions 6 and 7 need the word forms here,
            // which is why the write below is expected as 43 and not 42.
            s.pushVar(300).push(1).binop(spelling).setVar(301);
            const Decompiled d = decompile(scrp(s), std::string("-").append(std::to_string(version)));
            const std::string statement = std::string("var301 = (var300 ") + spelling + " 1)";
            // The bracketed offset is where the statement's first push began, while the opcode in
            // parentheses is the one that completed it: 43 for versions 6 and 7, 6D for version 8.
            EXPECT_EQ(d.out, "[0000] (" + std::string(version == 8 ? "6D" : "43") + ") " + statement + "\nEND\n");
        }
    }
}

// Values come off the stack in reverse order of pushing. In 02 06 00 02 00 01 4A 03 the write
// takes 1 as the value, then 2 as the second index, then var6 as the first, giving
// array-3[var6][2] = 1. Offsets depend on operand width: the 52 increment with its push fills 4
// bytes and the 53 one 5, so the third statement starts at 0009.
TEST(CoreOps, StatementsOfVersions6And7) {
    const std::vector<Case> cases = {
        {"byte write", "", hex("00 01 42 07"), "[0000] (42) var7 = 1\nEND\n"},
        {"word write keeps a binary value's parentheses", "", hex("02 06 00 01 14 43 07 00"),
         "[0000] (43) var7 = (var6 + 1)\nEND\n"},
        {"test against zero", "", hex("02 06 0D 42 07"), "[0000] (42) var7 = 0== var6\nEND\n"},
        {"array read with one index", "", hex("02 09 06 07 42 06"), "[0000] (42) var6 = array-7[var9]\nEND\n"},
        {"array read with two indices, the first pushed first", "", hex("00 01 00 02 0B 07 00 42 09"),
         "[0000] (42) var9 = array-7[1][2]\nEND\n"},
        {"array write", "", hex("02 06 00 00 46 03"), "[0000] (46) array-3[var6] = 0\nEND\n"},
        {"two-index array write", "", hex("02 06 00 02 00 01 4A 03"), "[0000] (4A) array-3[var6][2] = 1\nEND\n"},
        {"word array write", "", hex("02 06 00 00 47 03 00"), "[0000] (47) array-3[var6] = 0\nEND\n"},
        {"increments and decrements", "", hex("4E 06 4F 06 00 56 06 57 06 00"),
         "[0000] (4E) var6 += 1\n[0002] (4F) var6 += 1\n[0005] (56) var6 += -1\n[0007] (57) var6 += -1\nEND\n"},
        {"array increments", "", hex("02 06 52 03 02 06 53 03 00 02 06 5A 03 02 06 5B 03 00"),
         "[0000] (52) array-3[var6] += 1\n[0004] (53) array-3[var6] += 1\n"
         "[0009] (5A) array-3[var6] += -1\n[000D] (5B) array-3[var6] += -1\nEND\n"},
        {"both pop opcodes", "", hex("02 06 1A 02 07 A7"), "[0000] (1A) pop(var6)\n[0003] (A7) pop(var7)\nEND\n"},
        {"bitwise and/or", "", hex("02 06 00 03 D6 02 06 00 04 D7 14 42 07"),
         "[0000] (42) var7 = ((var6 & 3) + (var6 | 4))\nEND\n"},
        {"dup of a constant pushes it twice and prints nothing", "", hex("00 05 0C"),
         "END\nStack count: 2\nStack contents:\n5\n5\n"},
        {"dup of a variable names it", "", hex("02 06 0C 14 42 07"),
         "[0000] (0C) dup[1] = var6\n[0003] (42) var7 = (dup[1] + dup[1])\nEND\n"},
    };
    runCases(cases);
    // The Humongous dialect decodes every core instruction as version 6 does.
    for (const Case& c : cases) {
        // The prefix tells a failure in this pass from one in the pass above, which uses the same
        // why texts.
        SCOPED_TRACE(std::string("-p: ") + c.why);
        // The row's own switches are replaced by -p, and only the text is compared, not the
        // status.
        EXPECT_EQ(decompile(scrp(c.code), "-p").out, c.expected);
    }
    // Version 7 too; only the names of its global variables differ, so these use none.
    runCases({
        {"version 7 byte forms", "-7", hex("02 C8 00 01 14 42 C9 4E C8 02 CA 52 03"),
         "[0000] (42) var201 = (var200 + 1)\n[0007] (4E) var200 += 1\n[0009] (52) array-3[var202] += 1\nEND\n"},
        {"version 7 word forms", "-7", hex("03 C8 00 01 FF FF 0B 07 00 43 C9 00"),
         "[0000] (43) var201 = array-7[var200][-1]\nEND\n"},
    });
}

// Word operands take four bytes here, so a push is five bytes long. In the two-index list write
// the pushes are 1, 7, 1, 2: the second index 2 comes off first, then the count 1, then the item
// 7, and the first index 1 lies beneath the list. Changing that pop order would mix up indices and
// items.
TEST(CoreOps, StatementsOfVersion8) {
    runCases({
        {"write", "-8", hex("01 01 00 00 00  6D C8 00 00 00"), "[0000] (6D) var200 = 1\nEND\n"},
        {"increment and decrement", "-8", hex("6E C8 00 00 00  6F C8 00 00 00"),
         "[0000] (6E) var200 += 1\n[0005] (6F) var200 += -1\nEND\n"},
        {"array reads", "-8",
         hex("02 C8 00 00 00  03 07 00 00 00  01 02 00 00 00  01 03 00 00 00  04 07 00 00 00  08"),
         "END\nStack count: 1\nStack contents:\n(array-7[var200] == array-7[2][3])\n"},
        {"array writes", "-8",
         hex("01 05 00 00 00  01 09 00 00 00  71 03 00 00 00"
             "  01 01 00 00 00  01 02 00 00 00  01 09 00 00 00  75 03 00 00 00"),
         "[0000] (71) array-3[5] = 9\n[000F] (75) array-3[1][2] = 9\nEND\n"},
        {"pop, dup and test against zero", "-8", hex("02 C8 00 00 00  05  07  06  06"),
         "[0000] (05) dup[1] = var200\n[0006] (06) pop(0== dup[1])\nEND\nStack count: 1\nStack contents:\ndup[1]\n"},
        {"bitwise and, or and remainder", "-8",
         hex("02 C8 00 00 00  01 03 00 00 00  14  01 04 00 00 00  15  01 05 00 00 00  16  06"),
         "[0000] (06) pop((((var200 & 3) | 4) % 5))\nEND\n"},
        {"array write of a text", "-8", hex("01 00 00 00 00  76 14 05 00 00 00 48 69 00"),
         "[0000] (76) array-5[0] = \"Hi\"\nEND\n"},
        {"array write of a list: index first, then count and items", "-8",
         hex("01 07 00 00 00  01 08 00 00 00  01 02 00 00 00  01 00 00 00 00  76 15 05 00 00 00"),
         "[0000] (76) array-5[0] = [7,8]\nEND\n"},
        {"two-index array write of a list", "-8",
         hex("01 01 00 00 00  01 07 00 00 00  01 01 00 00 00  01 02 00 00 00  76 16 05 00 00 00"),
         "[0000] (76) array-5[1][2] = [7]\nEND\n"},
        {"another selector writes nothing and takes two bytes", "-8", hex("76 99  01 04 00 00 00"),
         "END\nStack count: 1\nStack contents:\n4\n"},
    });
}

// Whether a byte is known depends on the version: 0x00 pushes a byte in version 6 but stops
// version 8, while 0x04 reads a two-index array in version 8 but stops version 6. The stack count
// in the message is taken at the stop, so two pushes before 0x05 give 2.
TEST(CoreOps, UnknownOpcodesStopTheRun) {
    const struct {
        const char* switches;
        Bytes code;
        const char* expected;
    } cases[] = {
        {"-6", hex("04"), "Unknown opcode 0x4 (stack count 0)\n"},  // a 9-byte file
        {"-7", hex("00 01 00 02 05"), "Unknown opcode 0x5 (stack count 2)\n"},
        {"-6", hex("08 00"), "Unknown opcode 0x8 (stack count 0)\n"},
        {"-p", hex("09 00"), "Unknown opcode 0x9 (stack count 0)\n"},
        {"-6", hex("1B 00"), "Unknown opcode 0x1b (stack count 0)\n"},
        {"-8", hex("00 00"), "Unknown opcode 0x0 (stack count 0)\n"},
        {"-8", hex("FA 01 41 00"), "Unknown opcode 0xfa (stack count 0)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const Decompiled d = decompile(scrp(c.code), c.switches);
        EXPECT_EQ(d.out, c.expected);
        EXPECT_EQ(d.status, 1);
    }
}

// The write has already consumed the pushed 1 when 0x04 is met, so the message reports a stack
// count of 0.
TEST(CoreOps, StatementsBeforeAStopStayPrinted) {
    const Decompiled d = decompile(scrp(hex("00 01 42 07  04")));
    EXPECT_EQ(d.out, "[0000] (42) var7 = 1\nUnknown opcode 0x4 (stack count 0)\n");
    EXPECT_EQ(d.status, 1);
}

TEST(CoreOps, OpcodeFASkipsOneByteBeforeItsMessage) {
    // Would catch a decoder that hands 0xFA to its descriptor without the skipped byte:
    // the message would then start with the 0x01 and read as an empty escape-less text.
    const Decompiled d = decompile(scrp(hex("FA 01 41 00")), "-6");
    // After the skipped 01, the message is 41 up to the 00. That 00 must be consumed as the
    // terminator: decoded as an instruction it would push a byte and leave an item in the closing
    // report.
    EXPECT_EQ(d.out, "[0000] (FA) unknownFA(\"A\")\nEND\n");
}

// The addition pops twice, so two complaints appear, both ahead of the statement because that
// prints only once the write completes it. The sum built from placeholders is still pushed, so the
// write finds a value and adds no third complaint.
TEST(CoreOps, AnEmptyStackGivesPlaceholders) {
    const Decompiled d = decompile(scrp(hex("14 42 07")));
    EXPECT_EQ(d.out,
              "No items on stack to pop!\nNo items on stack to pop!\n"
              "[0000] (42) var7 = (**** INVALID DATA **** + **** INVALID DATA ****)\nEND\n");
}

TEST(CoreOps, ReadsPastTheEndOfTheDataYieldZero) {
    // A word write whose operand is cut off by the end of the file: the missing byte is 0.
    const Decompiled d = decompile(scrp(hex("00 01 43 07")));
    // The low byte comes first, so 07 followed by the absent high byte makes 0x0007, and the
    // output matches that of a complete operand.
    EXPECT_EQ(d.out, "[0000] (43) var7 = 1\nEND\n");
    // A version-8 text write whose message runs off the end ends there.
    const Decompiled m = decompile(scrp(hex("01 00 00 00 00  76 14 05 00 00 00 48 69")), "-8");
    EXPECT_EQ(m.out, "[0000] (76) array-5[0] = \"Hi\"\nEND\n");
}

}  // namespace
}  // namespace retrace6test
