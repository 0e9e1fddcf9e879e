// The one printer of statement lines: its four layouts, offsets and indentation.
#include <gtest/gtest.h>

#include "capture.h"
#include "decompiler/line_printer.h"

namespace retrace6test {
namespace {

using namespace decompiler;

TEST(LinePrinter, LineLayouts) {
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

TEST(LinePrinter, OffsetsPastFourDigitsAndTheDepthOfOpenBlocks) {
    PieceRun piece;
    run.blocks.count = 1;
    emitLine("a", 0x12345, 0x00, -1);
    emitLine("b", 0xFFFF, 0xFF, 0);
    emitLine("c", 0x10000, 0xA7, 0);
    emitLine("d", static_cast<std::int32_t>(0x80000000u), 0x0C, 0);
    emitLine("e", 0, 0x5D, 0);
    EXPECT_EQ(piece.out(), "[12345] (00)   a\n[FFFF] (FF) b\n[10000] (A7) c\n[80000000] (0C) d\n[0000] (5D) e\n");
}

TEST(LinePrinter, IndentationIsTwoSpacesPerLevelUpTo127Levels) {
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

}  // namespace
}  // namespace retrace6test
