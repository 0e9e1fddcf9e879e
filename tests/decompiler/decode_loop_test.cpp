// The decode loop, the line printer and the closing report.
#include <gtest/gtest.h>

#include "capture.h"
#include "decompiler/decode_loop.h"
#include "script_writer.h"

namespace retrace6test {
namespace {

using namespace decompiler;
using testsupport::hex;

TEST(DecodeLoop, LineLayouts) {
    const struct {
        const char* switches;
        const char* expected;
    } cases[] = {
        {"", "[002A] (5D)     x = 1\n[0007] (**) }\n"},
        {"-x", "(5D)     x = 1\n(**) }\n"},
        {"-c", "[002A]     x = 1\n[0007] }\n"},
        {"-cx", "    x = 1\n}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        PieceRun piece(Bytes(7), switches(c.switches));
        run.cursor.pos = 7;
        emitLine("x = 1", 0x2A, 0x5D, 2);
        emitLine("", 0x2A, 0x5D, 2);  // an empty text prints nothing at all
        emitLine("}", -1, -1, -1);    // the current offset and depth, no opcode
        EXPECT_EQ(piece.out(), c.expected);
    }
}

TEST(DecodeLoop, OffsetsPastFourDigitsAndTheDepthOfOpenBlocks) {
    PieceRun piece;
    run.blocks.count = 1;
    emitLine("a", 0x12345, 0x00, -1);
    emitLine("b", 0xFFFF, 0xFF, 0);
    emitLine("c", 0x10000, 0xA7, 0);
    emitLine("d", static_cast<std::int32_t>(0x80000000u), 0x0C, 0);
    emitLine("e", 0, 0x5D, 0);
    EXPECT_EQ(piece.out(), "[12345] (00)   a\n[FFFF] (FF) b\n[10000] (A7) c\n[80000000] (0C) d\n[0000] (5D) e\n");
}

TEST(DecodeLoop, IndentationIsTwoSpacesPerLevelUpTo127Levels) {
    const struct {
        int depth;
        std::size_t spaces;
    } cases[] = {{-3, 0}, {0, 0}, {1, 2}, {2, 4}, {126, 252}, {127, 254}, {200, 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(std::string(indentFor(c.depth)), std::string(c.spaces, ' '));
    }
    // The printed line indents as indentFor() does, at every depth and past the deepest.
    for (int depth = -3; depth <= 140; ++depth) {
        SCOPED_TRACE(depth);
        PieceRun piece({}, switches("-cx"));
        emitLine("x", 0, 0, depth);
        EXPECT_EQ(piece.out(), std::string(indentFor(depth)) + "x\n");
    }
}

void unknownWithName() { fatalUnknownOpcode("cursorCommand", 0x98); }
void unknownWithoutName() { fatalUnknownOpcode(std::nullopt, 0xAB); }

TEST(DecodeLoop, UnknownOpcodesStopWithTheStackCount) {
    PieceRun piece;
    push(makeInt(1));
    EXPECT_EQ(piece.guarded(unknownWithName), 1);
    EXPECT_EQ(piece.guarded(unknownWithoutName), 1);
    EXPECT_EQ(piece.out(),
              "Unknown opcode cursorCommand:0x98 (stack count 1)\n"
              "Unknown opcode 0xab (stack count 1)\n");
}

TEST(DecodeLoop, PushesCountIntoTheStatementThatConsumesThem) {
    ScriptWriter s;
    s.op(0x4E, "var7 += 1").byte(7);      // 0000: a statement
    s.pushVarByte(6).pushByte(1).binop("+");  // 0002: pushes, nothing printed
    s.setVarByte(7);                      // 0007: completes the statement begun at 0002
    EXPECT_EQ(decompile(scrp(s)).out, "[0000] (4E) var7 += 1\n[0002] (42) var7 = (var6 + 1)\nEND\n");
}

TEST(DecodeLoop, TheClosingReportListsTheStackTopFirst) {
    ScriptWriter s;
    s.pushByte(1).pushVarByte(6).pushByte(2).binop("*");
    EXPECT_EQ(decompile(scrp(s)).out, "END\nStack count: 2\nStack contents:\n(var6 * 2)\n1\n");
}

TEST(DecodeLoop, AStatementInsideTwoBlocksWithoutColumns) {
    const Decompiled d = decompile(scrp(hex("02 06 5D 07 00  02 09 5D 02 00  4E 07")), "-c -x");
    EXPECT_EQ(d.out, "if (var6) {\n  if (var9) {\n    var7 += 1\n  }\n}\nEND\n");
}

TEST(DecodeLoop, ALongStatementIsCutNotOverrun) {
    // A text write of a message whose readable form fills the whole line buffer.
    Bytes code = hex("01 00 00 00 00  76 14 05 00 00 00");
    code.insert(code.end(), 9000, 'a');
    code.push_back(0);
    const Decompiled d = decompile(scrp(code), "-8");
    const std::string head = "[0000] (76) array-5[0] = \"";
    ASSERT_TRUE(d.out.starts_with(head));
    const std::size_t lineEnd = d.out.find('\n');
    EXPECT_EQ(lineEnd, std::string("[0000] (76) ").size() + TextBuffer::capacity - 1);
    EXPECT_EQ(d.out.substr(lineEnd), "\nEND\n");
}

}  // namespace
}  // namespace retrace6test
