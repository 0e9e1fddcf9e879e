// The decode loop and the closing report.
#include <gtest/gtest.h>

#include "capture.h"
#include "support/script_writer.h"

namespace retrace6test {
namespace {

using namespace decompiler;
using testsupport::hex;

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
