// Rebuilding blocks from branches and jumps: the worked scripts under every switch that
// changes them, the raw forms, and the structure tests one by one.
#include <gtest/gtest.h>

#include "capture.h"
#include "decompiler/control_flow.h"
#include "support/script_writer.h"

namespace retrace6test {
namespace {

using decompiler::Block;
using decompiler::run;

// if (var6 == 3) { var7 = 1 } else { var7 = 2 }, then stopObjectCodeA.
Bytes ifElseScript() {
    // A writer made without a version produces version-6 code: one-byte operands after the push
    // and store opcodes, and three-byte branches and jumps. The offsets in the margin depend on
    // these sizes.
    ScriptWriter s;
    // Both labels are used before their place is known, so their displacements can be right only
    // once place has run. A displacement counts from the byte after its instruction: the branch at
    // 0005 ends at 0008, and 0008 + 7 gives 000F, the start of the else part.
    auto elsePart = s.label(), done = s.label();
    s.pushVarByte(6).pushByte(3).binop("==");  // 0000
    s.jumpUnless(elsePart);                     // 0005  5D 07 00
    s.pushByte(1).setVarByte(7);                // 0008
    // The if part must end in this jump for an else to form: it ends at 000F, exactly where the
    // branch goes, and 000F + 4 = 0013 marks the end of the else part.
    s.jump(done);                               // 000C  73 04 00
    s.place(elsePart).pushByte(2).setVarByte(7);  // 000F
    s.place(done).call(0x65, "stopObjectCodeA");  // 0013
    return scrp(s);
}

// while (var6 < 10) { var6 += 1 }
Bytes whileScript() {
    ScriptWriter s;
    auto done = s.label();
    // The loop goes back to the first byte of the condition, not to the branch, because the
    // condition's values must be pushed again on each pass. The jump at 000A ends at 000D, and
    // FFF3 is -13, which leads to 0000.
    auto top = s.here();
    s.pushVarByte(6).pushByte(10).binop("<");  // 0000
    s.jumpUnless(done);                         // 0005  5D 05 00
    s.op(0x4E, "var6 += 1").byte(6);            // 0008
    s.jump(top);                                // 000A  73 F3 FF
    s.place(done).call(0x65, "stopObjectCodeA");  // 000D
    return scrp(s);
}

// if (var6 == 1) { var7 = 1 } else if (var6 == 2) { var7 = 2 } else { var7 = 3 }
Bytes elseIfScript() {
    ScriptWriter s;
    // Both closing jumps share the label done. That common target is what lets the second test
    // become an else-if: its if part ends by jumping to the very offset where the enclosing else
    // part ends.
    auto second = s.label(), third = s.label(), done = s.label();
    s.pushVarByte(6).pushByte(1).binop("==").jumpUnless(second);  // 0000
    // This jump ends at 000F and covers the second test with both of its parts: 000F + 13 hex =
    // 0022. The later jump at 001B ends at 001E and needs just 4 to reach the same place.
    s.pushByte(1).setVarByte(7).jump(done);                         // 0008
    s.place(second).pushVarByte(6).pushByte(2).binop("==").jumpUnless(third);  // 000F
    s.pushByte(2).setVarByte(7).jump(done);                         // 0017
    s.place(third).pushByte(3).setVarByte(7);                       // 001E
    s.place(done).call(0x65, "stopObjectCodeA");                    // 0022
    return scrp(s);
}

// The tests below expect fixed offsets, so a change in the layout of these scripts should fail
// here first, as a difference in bytes, and not as a puzzling difference in the printed blocks.
TEST(ControlFlow, TheWorkedScriptsMatchTheirBytes) {
    // Would catch a writer that lays the scripts out differently from the listings below.
    EXPECT_EQ(ifElseScript(), scrp(testsupport::hex("02 06 00 03 0E 5D 07 00 00 01 42 07 73 04 00 00 02 42 07 65")));
    EXPECT_EQ(whileScript(), scrp(testsupport::hex("02 06 00 0A 11 5D 05 00 4E 06 73 F3 FF 65")));
    EXPECT_EQ(elseIfScript(), scrp(testsupport::hex("02 06 00 01 0E 5D 07 00 00 01 42 07 73 13 00"
                                                    "02 06 00 02 0E 5D 07 00 00 02 42 07 73 04 00"
                                                    "00 03 42 07 65")));
}

// The jump that closes the if part prints no line of its own when it becomes an else. The else
// line shows the jump's last byte, 000E, and the statement after it shows 000C, where the jump
// began. Under -e the jump stays a statement, so the block closes at 000F and var7 = 2 keeps its
// own offset. Under -i no blocks form, and the condition gets two pairs of parentheses, one from
// the comparison and one from the raw form.
TEST(ControlFlow, IfElseUnderEachSwitch) {
    const struct {
        const char* switches;
        const char* expected;
    } cases[] = {
        {"",
         "[0000] (5D) if (var6 == 3) {\n"
         "[0008] (42)   var7 = 1\n"
         "[000E] (73) } else {\n"
         "[000C] (42)   var7 = 2\n"
         "[0013] (**) }\n"
         "[0013] (65) stopObjectCodeA()\n"
         "END\n"},
        {"-o",
         "[0000] (5D) if (var6 == 3) /*000F*/ {\n"
         "[0008] (42)   var7 = 1\n"
         "[000E] (73) } else /*0013*/ {\n"
         "[000C] (42)   var7 = 2\n"
         "[0013] (**) }\n"
         "[0013] (65) stopObjectCodeA()\n"
         "END\n"},
        {"-e",
         "[0000] (5D) if (var6 == 3) {\n"
         "[0008] (42)   var7 = 1\n"
         "[000C] (73)   jump 13\n"
         "[000F] (**) }\n"
         "[000F] (42) var7 = 2\n"
         "[0013] (65) stopObjectCodeA()\n"
         "END\n"},
        {"-i",
         "[0000] (5D) unless ((var6 == 3)) jump f\n"
         "[0008] (42) var7 = 1\n"
         "[000C] (73) jump 13\n"
         "[000F] (42) var7 = 2\n"
         "[0013] (65) stopObjectCodeA()\n"
         "END\n"},
        {"-cx",
         "if (var6 == 3) {\n"
         "  var7 = 1\n"
         "} else {\n"
         "  var7 = 2\n"
         "}\n"
         "stopObjectCodeA()\n"
         "END\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        const Decompiled d = decompile(ifElseScript(), c.switches);
        EXPECT_EQ(d.out, c.expected);
        EXPECT_EQ(d.status, 0);
    }
}

// A while is an if block whose last instruction jumps back to the start of the statement that
// opened it. With -w that jump is printed as jump 0, and being backward it makes no else either.
// The statement after the loop then shows 000D, its own offset, since no jump was absorbed.
TEST(ControlFlow, WhileUnderEachSwitch) {
    const struct {
        const char* switches;
        const char* expected;
    } cases[] = {
        {"",
         "[0000] (5D) while (var6 < 10) {\n"
         "[0008] (4E)   var6 += 1\n"
         "[000D] (**) }\n"
         "[000A] (65) stopObjectCodeA()\n"  // the offset of the absorbed jump
         "END\n"},
        {"-w",
         "[0000] (5D) if (var6 < 10) {\n"
         "[0008] (4E)   var6 += 1\n"
         "[000A] (73)   jump 0\n"
         "[000D] (**) }\n"
         "[000D] (65) stopObjectCodeA()\n"
         "END\n"},
        {"-o",
         "[0000] (5D) while (var6 < 10) /*000D*/ {\n"
         "[0008] (4E)   var6 += 1\n"
         "[000D] (**) }\n"
         "[000A] (65) stopObjectCodeA()\n"
         "END\n"},
        {"-i",
         "[0000] (5D) unless ((var6 < 10)) jump d\n"
         "[0008] (4E) var6 += 1\n"
         "[000A] (73) jump 0\n"
         "[000D] (65) stopObjectCodeA()\n"
         "END\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        EXPECT_EQ(decompile(whileScript(), c.switches).out, c.expected);
    }
}

// Without switches the chain is one block at a time and needs one closing line. With -f the second
// test is an ordinary if nested in the else part, so two blocks end at 0022 and two closing lines
// appear, the inner one first.
TEST(ControlFlow, ElseIfUnderEachSwitch) {
    const struct {
        const char* switches;
        const char* expected;
    } cases[] = {
        {"",
         "[0000] (5D) if (var6 == 1) {\n"
         "[0008] (42)   var7 = 1\n"
         "[000C] (5D) } else if (var6 == 2) {\n"
         "[0017] (42)   var7 = 2\n"
         "[001D] (73) } else {\n"
         "[001B] (42)   var7 = 3\n"
         "[0022] (**) }\n"
         "[0022] (65) stopObjectCodeA()\n"
         "END\n"},
        {"-f",
         "[0000] (5D) if (var6 == 1) {\n"
         "[0008] (42)   var7 = 1\n"
         "[000E] (73) } else {\n"
         "[000C] (5D)   if (var6 == 2) {\n"
         "[0017] (42)     var7 = 2\n"
         "[001D] (73)   } else {\n"
         "[001B] (42)     var7 = 3\n"
         "[0022] (**)   }\n"
         "[0022] (**) }\n"
         "[0022] (65) stopObjectCodeA()\n"
         "END\n"},
        {"-e",  // no else line waits, so no else-if forms either
         "[0000] (5D) if (var6 == 1) {\n"
         "[0008] (42)   var7 = 1\n"
         "[000C] (73)   jump 22\n"
         "[000F] (**) }\n"
         "[000F] (5D) if (var6 == 2) {\n"
         "[0017] (42)   var7 = 2\n"
         "[001B] (73)   jump 22\n"
         "[001E] (**) }\n"
         "[001E] (42) var7 = 3\n"
         "[0022] (65) stopObjectCodeA()\n"
         "END\n"},
        {"-o",
         "[0000] (5D) if (var6 == 1) /*000F*/ {\n"
         "[0008] (42)   var7 = 1\n"
         "[000C] (5D) } else if (var6 == 2) /*001E*/ {\n"
         "[0017] (42)   var7 = 2\n"
         "[001D] (73) } else /*0022*/ {\n"
         "[001B] (42)   var7 = 3\n"
         "[0022] (**) }\n"
         "[0022] (65) stopObjectCodeA()\n"
         "END\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        EXPECT_EQ(decompile(elseIfScript(), c.switches).out, c.expected);
    }
}

TEST(ControlFlow, RawAndSpecialForms) {
    using testsupport::hex;
    // Targets in these rows are the offset after the instruction plus the signed displacement. For
    // 73 FC FF at 0000 that is 3 - 4 = -1, printed as ffffffff. In the row with a branch leaving
    // its enclosing block, the outer block ends at 5 + 9 = 000E while the inner branch goes to
    // 000A + 9 = 0013, so it cannot nest and stays raw.
    const struct {
        const char* why;
        const char* switches;
        // Bare instructions without a container, in version-6 form unless the row's switches name
        // -8, where operands and displacements take four bytes.
        Bytes code;
        const char* expected;
    } cases[] = {
        {"a jump by 1 is a comment, whatever the switches", "", hex("73 01 00 4E 07"),
         "[0000] (73) /* jump 4; */\n[0003] (4E) var7 += 1\nEND\n"},
        {"a jump by 1 at the end of an if block makes no else", "", hex("02 06 5D 03 00 73 01 00 4E 07"),
         "[0000] (5D) if (var6) {\n[0005] (73)   /* jump 9; */\n[0008] (**) }\n[0008] (4E) var7 += 1\nEND\n"},
        {"a negative target prints as 32-bit two's complement", "", hex("73 FC FF 4E 07"),
         "[0000] (73) jump ffffffff\n[0003] (4E) var7 += 1\nEND\n"},
        {"a backward branch taken when false", "", hex("02 06 5D FB FF 4E 07"),
         "[0000] (5D) unless (var6) jump 0\n[0005] (4E) var7 += 1\nEND\n"},
        {"a backward branch taken when true", "", hex("02 06 5C FB FF 4E 07"),
         "[0000] (5C) if (var6) jump 0\n[0005] (4E) var7 += 1\nEND\n"},
        {"a branch to the next instruction opens no block", "", hex("02 06 0D 5D 00 00 4E 07"),
         "[0000] (5D) unless (0== var6) jump 6\n[0006] (4E) var7 += 1\nEND\n"},
        {"a branch taken when true runs its block on the negation", "", hex("02 06 00 03 0E 5C 02 00 4E 07 4E 07"),
         "[0000] (5C) if (!(var6 == 3)) {\n[0008] (4E)   var7 += 1\n[000A] (**) }\n[000A] (4E) var7 += 1\nEND\n"},
        {"a target beyond 16 bits", "-8", hex("02 C8 00 00 00  65 00 00 01 00  6E C8 00 00 00"),
         "[0000] (65) unless (var200) jump 1000a\n[000A] (6E) var200 += 1\nEND\n"},
        {"a branch past the end of the enclosing block prints raw inside it", "",
         hex("02 06 5D 09 00  02 09 5D 09 00  4E 07 4E 07  4E 07 4E 07 4E 07"),
         "[0000] (5D) if (var6) {\n"
         "[0005] (5D)   unless (var9) jump 13\n"
         "[000A] (4E)   var7 += 1\n"
         "[000C] (4E)   var7 += 1\n"
         "[000E] (**) }\n"
         "[000E] (4E) var7 += 1\n"
         "[0010] (4E) var7 += 1\n"
         "[0012] (4E) var7 += 1\n"
         "END\n"},
        {"nested blocks ending together close inner first", "", hex("02 06 5D 07 00  02 09 5D 02 00  4E 07  4E 07"),
         "[0000] (5D) if (var6) {\n"
         "[0005] (5D)   if (var9) {\n"
         "[000A] (4E)     var7 += 1\n"
         "[000C] (**)   }\n"
         "[000C] (**) }\n"
         "[000C] (4E) var7 += 1\n"
         "END\n"},
        {"an else part that prints nothing closes before its else line", "",
         hex("02 06 5D 07 00  00 01 42 07  73 02 00  00 05  42 09"),
         "[0000] (5D) if (var6) {\n"
         "[0005] (42)   var7 = 1\n"
         "[000E] (**) }\n"
         "[000B] (73) } else {\n"
         "[0009] (42) var9 = 5\n"
         "END\n"},
        {"a waiting else line no statement follows is never printed", "",
         hex("02 06 5D 07 00  00 01 42 07  73 02 00  00 05"),
         "[0000] (5D) if (var6) {\n"
         "[0005] (42)   var7 = 1\n"
         "[000E] (**) }\n"
         "END\nStack count: 1\nStack contents:\n5\n"},
        // Displacements as large as their words hold: targets wrap at 32 bits, and only
        // those within 16 bits unsigned take part in blocks.
        {"a jump by 2^31 - 1 wraps past the sign", "-8", hex("66 FF FF FF 7F  6E C8 00 00 00"),
         "[0000] (66) jump 80000004\n[0005] (6E) var200 += 1\nEND\n"},
        {"a branch by -2^31", "-8", hex("02 C8 00 00 00  65 00 00 00 80  6E C8 00 00 00"),
         "[0000] (65) unless (var200) jump 8000000a\n[000A] (6E) var200 += 1\nEND\n"},
        {"a jump by -32768", "", hex("73 00 80  4E 07"), "[0000] (73) jump ffff8003\n[0003] (4E) var7 += 1\nEND\n"},
        {"a branch to FFFF, the last offset a block can end at", "-8", hex("02 C8 00 00 00  65 F5 FF 00 00  6E C8 00 00 00"),
         "[0000] (65) if (var200) {\n[000A] (6E)   var200 += 1\nEND\n"},
        {"a branch to 10000 prints raw", "-8", hex("02 C8 00 00 00  65 F6 FF 00 00  6E C8 00 00 00"),
         "[0000] (65) unless (var200) jump 10000\n[000A] (6E) var200 += 1\nEND\n"},
        {"a block's last jump going past 16 bits makes no else", "-8",
         hex("02 C8 00 00 00  65 05 00 00 00  66 00 00 01 00  6E C8 00 00 00"),
         "[0000] (65) if (var200) {\n[000A] (66)   jump 1000f\n[000F] (**) }\n[000F] (6E) var200 += 1\nEND\n"},
        {"a block ending past the data never closes", "", hex("02 06 5D 40 00 4E 07"),
         "[0000] (5D) if (var6) {\n[0005] (4E)   var7 += 1\nEND\n"},
        {"an instruction straddling a block end closes it after itself", "", hex("02 06 5D 01 00 4F 07 00 4E 07"),
         "[0000] (5D) if (var6) {\n[0005] (4F)   var7 += 1\n[0008] (**) }\n[0008] (4E) var7 += 1\nEND\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The SCRP wrapper adds a header that the printed offsets do not count, so an offset in
        // the expected text is also an index into the row's bytes.
        EXPECT_EQ(decompile(scrp(c.code), c.switches).out, c.expected);
    }
}

TEST(ControlFlow, Version8UsesFiveByteJumps) {
    // The displacement is four bytes wide here, so the search for the closing jump has to look
    // five bytes back from the block's end: from 001A to the 66 at 0015. Looking three bytes back,
    // as in version 6, would find part of the displacement and miss the while.
    ScriptWriter s(8);
    auto done = s.label();
    auto top = s.here();
    s.pushVar(200).push(10).binop("<").jumpUnless(done);  // 0000
    s.incVar(200);                                          // 0010
    s.jump(top);                                            // 0015  66 E6 FF FF FF
    // The label sits at the very end of the code with no instruction after it. The block ends at
    // 001A, exactly where the data ends, and still gets its closing line; a block ending beyond
    // the data gets none.
    s.place(done);
    EXPECT_EQ(s.code(), testsupport::hex("02 C8 00 00 00  01 0A 00 00 00  0B  65 0A 00 00 00"
                                         "  6E C8 00 00 00  66 E6 FF FF FF"));
    EXPECT_EQ(decompile(scrp(s), "-8").out,
              "[0000] (65) while (var200 < 10) {\n"
              "[0010] (6E)   var200 += 1\n"
              "[001A] (**) }\n"
              "END\n");
    // The same bytes read as version 6 are other instructions entirely; as a check that
    // the jump opcode follows the version, a 0x73 in version 8 is just unknown.
    EXPECT_EQ(decompile(scrp(testsupport::hex("73 00 00")), "-8").out, "Unknown opcode 0x73 (stack count 0)\n");
}

TEST(ControlFlow, TheStackHolds256NestedBlocks) {
    // Each if takes five bytes, so the innermost statement is at 256 * 5 = 1280, or 0500 hex. Its
    // indentation is 254 spaces and not the 512 that two per level would give: the indentation
    // stops growing long before the block stack is full.
    const Decompiled full = decompile(nestedIfs(256));
    EXPECT_EQ(full.status, 0);
    EXPECT_NE(full.out.find(std::string("[0500] (4E) ") + std::string(254, ' ') + "var7 += 1\n"), std::string::npos);
    EXPECT_TRUE(full.out.ends_with("[0502] (**) }\nEND\n"));

    // One level more than the stack holds ends the run at once: after the message come neither
    // closing lines nor END.
    const Decompiled over = decompile(nestedIfs(257));
    EXPECT_TRUE(over.out.ends_with("if (var6) {\nblock_stack full!\n")) << over.out.substr(over.out.size() - 100);
    EXPECT_EQ(over.status, 1) << "the output stops short of the script's end";
}

// The structure tests on hand-made block stacks.
class StructureTests : public ::testing::Test {
protected:
    // Script bytes: a jump at offset 7 back to 0 (so a block ending at 10 is a while when
    // its statement began at 0), and a jump at 12 to 20.
    PieceRun piece{testsupport::hex("00 00 00 00 00 00 00  73 F6 FF  00 00  73 05 00  00 00 00 00 00 00")};

    // Puts a block straight onto the stack of the shared run state, past the checks of
    // tryOpenBlock, so a test can start from any nesting. Blocks must be opened outermost first,
    // since the structure functions work on the top one.
    void open(std::uint16_t start, std::uint16_t end, bool isWhile = false) {
        run.blocks.items[run.blocks.count++] = Block{start, end, isWhile};
    }
};

TEST_F(StructureTests, OpenBlock) {
    // These four refusals come before any block is open, so each is due to the two offsets alone
    // and not to nesting.
    EXPECT_FALSE(decompiler::tryOpenBlock(-1, 5)) << "start out of range";
    EXPECT_FALSE(decompiler::tryOpenBlock(3, 0x10000)) << "end out of range";
    EXPECT_FALSE(decompiler::tryOpenBlock(5, 5)) << "a branch to the next instruction";
    EXPECT_FALSE(decompiler::tryOpenBlock(5, 4)) << "a backward branch";
    open(0, 8);
    // Blocks must nest: an inner end of 9 would cross the outer end of 8. The count is checked
    // afterwards because a refused block must leave nothing on the stack.
    EXPECT_FALSE(decompiler::tryOpenBlock(3, 9)) << "past the end of an open block";
    EXPECT_EQ(run.blocks.count, 1);
    EXPECT_TRUE(decompiler::tryOpenBlock(3, 8)) << "ending with the open block is allowed";
    EXPECT_EQ(run.blocks.count, 2);
    // The byte three before the end, at 5, is no jump opcode, so the block is a plain one.
    EXPECT_FALSE(run.blocks.items[1].isWhile);
}

TEST_F(StructureTests, OpenBlockRecognisesAWhileByTheJumpBeforeItsEnd) {
    // The while test compares the jump's target with the start of the statement, not with the
    // block's start at 3: a loop has to evaluate its condition again, and that code lies before
    // the block. The jump at 7 ends at 10 and goes back 10, to 0.
    run.cursor.statementStart = 0;
    EXPECT_TRUE(decompiler::tryOpenBlock(3, 10));
    EXPECT_TRUE(run.blocks.items[0].isWhile);
    // The stack is emptied so that the next block lands in items[0] again. Otherwise it could nest
    // in the first one as items[1], and the check below would read the old block.
    run.blocks.count = 0;
    run.cursor.statementStart = 2;  // the jump goes back to 0, not to this statement
    EXPECT_TRUE(decompiler::tryOpenBlock(3, 10));
    EXPECT_FALSE(run.blocks.items[0].isWhile);
    run.blocks.count = 0;
    run.cursor.statementStart = 0;
    // A block ending past the data: its last three bytes are not looked at.
    EXPECT_TRUE(decompiler::tryOpenBlock(3, 23));
    // The data is 22 bytes long, so a jump ending at 23 would need byte 22, one past the last. The
    // block still opens, but as a plain one.
    EXPECT_FALSE(run.blocks.items[0].isWhile);
}

// The first argument is the offset just after the jump, the second its target. An else needs the
// top block to end exactly where the jump ends and the target to lie further on, within 16 bits.
TEST_F(StructureTests, Else) {
    EXPECT_FALSE(decompiler::tryElse(8, 12)) << "no open block";
    open(0, 8);
    EXPECT_FALSE(decompiler::tryElse(7, 12)) << "not the block's last instruction";
    EXPECT_FALSE(decompiler::tryElse(8, 8)) << "a jump to itself";
    EXPECT_FALSE(decompiler::tryElse(8, 0x10000)) << "target out of range";
    EXPECT_TRUE(decompiler::tryElse(8, 12));
    // The else part takes the place of the if part on the stack, so the count stays at 1 and the
    // pair later gets a single closing line.
    ASSERT_EQ(run.blocks.count, 1);
    EXPECT_EQ(run.blocks.items[0].start, 8);
    EXPECT_EQ(run.blocks.items[0].end, 12);
}

TEST_F(StructureTests, ElseThatCannotNestRestoresTheIfPart) {
    open(0, 30);
    open(2, 8);
    // The else part has to be measured against the outer block's end, 30, and not against the if
    // part's end, 8, which it always passes. When 31 does not fit, the if part must be back
    // unchanged: the jump then prints as a statement, and the block still has to close at 8.
    EXPECT_FALSE(decompiler::tryElse(8, 31)) << "the else part would leave the outer block";
    ASSERT_EQ(run.blocks.count, 2);
    EXPECT_EQ(run.blocks.items[1].start, 2);
    EXPECT_EQ(run.blocks.items[1].end, 8);
}

// The arguments are the start and end of the else part and the target of the branch inside it. An
// else-if forms when the instruction just before that target is a jump to the end of the else
// part.
TEST_F(StructureTests, ElseIf) {
    // The else part runs 10 to 20; the jump at 12 (ending at 15) goes to 20.
    EXPECT_FALSE(decompiler::tryElseIf(10, 20, 15)) << "no open block";
    open(10, 20);
    EXPECT_FALSE(decompiler::tryElseIf(10, 20, 21)) << "target past the else part";
    EXPECT_FALSE(decompiler::tryElseIf(15, 20, 15)) << "target not ahead";
    EXPECT_FALSE(decompiler::tryElseIf(10, 19, 15)) << "its jump does not reach the end of the else part";
    // A jump ending at 14 would start at 11, and the byte there is 00.
    EXPECT_FALSE(decompiler::tryElseIf(10, 20, 14)) << "no jump ends at the target";
    EXPECT_TRUE(decompiler::tryElseIf(10, 20, 15));
    // The waiting else part is shortened to end at 15 and no block is added. The jump that ends at
    // 15 can then open the next else part up to 20, so a chain of any length uses one level of the
    // stack. In the else-if script the end moves in the same way from 0022 to 001E.
    ASSERT_EQ(run.blocks.count, 1);
    EXPECT_EQ(run.blocks.items[0].start, 10);
    EXPECT_EQ(run.blocks.items[0].end, 15);
}

TEST_F(StructureTests, ElseIfNeverFormsInAWhileOrPastTheData) {
    // Apart from the while flag this is the call that succeeds in the test above, so the flag
    // alone causes the refusal.
    open(10, 20, true);
    EXPECT_FALSE(decompiler::tryElseIf(10, 20, 15)) << "the top block is a while (also under -w)";
    run.blocks.count = 0;
    open(10, 40);
    EXPECT_FALSE(decompiler::tryElseIf(10, 40, 23)) << "its jump would end past the data";
}

// A block is reached once the offset is at or past its end. Past it counts as well, because an
// instruction can straddle the end: 11 closes the block that ends at 10.
TEST_F(StructureTests, PopReachedBlock) {
    EXPECT_FALSE(decompiler::popReachedBlock(100));
    open(0, 20);
    open(5, 10);
    EXPECT_FALSE(decompiler::popReachedBlock(9));
    // One call removes one block, the top one, so a caller has to repeat it until it returns false
    // when several blocks end together. Here the outer block stays open until 20.
    EXPECT_TRUE(decompiler::popReachedBlock(11));
    EXPECT_FALSE(decompiler::popReachedBlock(19));
    EXPECT_TRUE(decompiler::popReachedBlock(20));
    EXPECT_EQ(run.blocks.count, 0);
}

}  // namespace
}  // namespace retrace6test
