// Expression trees: spelling by kind, variable numbers of both widths, sharing, and
// renderings that do not fit a line.
#include <gtest/gtest.h>

#include "capture.h"
#include "decompiler/expr.h"

namespace retrace6test {
namespace {

using namespace decompiler;

TEST(Expr, RenderingByKind) {
    PieceRun piece;
    // makeList gets the room needed, while `value` counts the items filled so far and so doubles
    // as the next free index. For {1,2,3} the items become 3, 2, 1, the order in which stackList
    // would have popped them.
    auto list = [](std::initializer_list<std::int32_t> pushed) {
        ExprNode* l = makeList(static_cast<int>(pushed.size()));
        // Items are stored as popped: the last pushed first.
        for (auto it = std::rbegin(pushed); it != std::rend(pushed); ++it) l->items[l->value++] = makeInt(*it);
        return l;
    };
    // Turning parentheses off affects only the outermost operator: the sum inside "(1 + 2) * 3"
    // keeps its pair, as do an operator used as an array index and one under "!". The numbers
    // given to makeBinary and makeUnary are indexes into operatorNames.
    const struct {
        const char* expected;
        ExprNode* node;
        bool parenthesize;
    } cases[] = {
        {"-7", makeInt(-7), true},
        {"array-7[var9]", makeArray(7, nullptr, makeVar(9)), true},
        {"array-7[1][2]", makeArray(7, makeInt(1), makeInt(2)), true},
        {"(1 + 2)", makeBinary(makeInt(1), 7, makeInt(2)), true},
        {"1 + 2", makeBinary(makeInt(1), 7, makeInt(2)), false},
        {"((1 + 2) * 3)", makeBinary(makeBinary(makeInt(1), 7, makeInt(2)), 9, makeInt(3)), true},
        {"(1 + 2) * 3", makeBinary(makeBinary(makeInt(1), 7, makeInt(2)), 9, makeInt(3)), false},
        {"array-7[(var9 - 1)]", makeArray(7, nullptr, makeBinary(makeVar(9), 8, makeInt(1))), false},
        {"0== var9", makeUnary(makeVar(9), 0), true},
        {"say \"hi\"", makeText("say \"hi\""), true},
        {"[1,2,3]", list({1, 2, 3}), true},
        {"[]", list({}), true},
        {"dup[4]", makeDup(4), true},
        {"!(var9 == 3)", makeNot(makeBinary(makeVar(9), 1, makeInt(3))), false},
        {"!var9", makeNot(makeVar(9)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PieceRun::render(c.node, c.parenthesize), c.expected);
        release(c.node);
    }
}

TEST(Expr, EveryOperatorSpelling) {
    // The position in this table is the operator's number: 7 is "+" and 9 is "*". The other tests
    // pass these numbers to makeBinary, so a change of order changes what their trees print.
    const char* expected[] = {"0==", "==", "!=", ">", "<", "<=", ">=", "+", "-", "*", "/", "&&", "||", "&", "|", "%"};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(operatorNames[i], expected[i]);
}

TEST(Expr, VariableNumbersByVersion) {
    // Up to version 7 the bit 0x8000 marks a bit variable and 0x4000 a local one, with the bit
    // variable tested first: 0xC00A loses only its top bit and prints 0x400A, or 16394. Version 8
    // moves the marks to 0x80000000 and 0x40000000, so 0x4000F002 keeps all of 0xF002, or 61442.
    const struct {
        const char* switches;
        std::int32_t number;
        const char* expected;
    } cases[] = {
        {"-6", 0x8005, "bitvar5"},
        {"-6", 0x4003, "localvar3"},
        {"-6", 0x5000, "localvar0"},  // the local mask keeps 12 bits
        {"-6", 0x2001, "?var?8193"},
        {"-6", 0x0001, "g_ego"},
        {"-6", 0x0030, "var48"},
        {"-6", static_cast<std::int16_t>(0xC00A), "bitvar16394"},  // sign-extended word
        {"-6", 0x10001, "g_ego"},                                 // only 16 bits count
        {"-p", 0x0001, "g_ego"},
        {"-7", 0x0001, "VAR_MOUSE_X"},
        {"-7", 0x4003, "localvar3"},
        {"-8", static_cast<std::int32_t>(0x80000007u), "bitvar7"},
        {"-8", 0x40000002, "localvar2"},
        {"-8", 0x4000F002, "localvar61442"},  // 28 bits in version 8
        {"-8", 0x20000000, "?var?536870912"},
        {"-8", 0x00000200, "var512"},
        {"-8", 0x00000003, "VAR_MOUSE_X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The spelling depends on the switches, so each case needs a run of its own, and its
        // variable is rendered while that run is alive.
        PieceRun piece({}, switches(c.switches));
        ExprNode* var = makeVar(c.number);
        EXPECT_EQ(PieceRun::render(var), c.expected);
        release(var);
    }
}

TEST(Expr, SharedSubtreesOutliveEachParent) {
    // Would catch a release that frees a child still held by another parent (a use after
    // free under AddressSanitizer).
    PieceRun piece;
    ExprNode* shared = makeBinary(makeVar(9), 7, makeInt(1));
    // retain gives the first parent its own hold on the subtree, and makeNot takes over the
    // original one. Releasing `a` must drop one hold only, and releasing `b` then drops the last,
    // so `shared` itself is not released here.
    ExprNode* a = makeUnary(retain(shared), 0);
    ExprNode* b = makeNot(shared);
    release(a);
    EXPECT_EQ(PieceRun::render(b, false), "!(var9 + 1)");
    release(b);
}

TEST(Expr, ALongRenderingIsCutAtTheLineEnd) {
    PieceRun piece;
    const std::string word(100, 'a');
    ExprNode* l = makeList(127);
    // 127 words of 100 letters come to more than 12,700 characters, far beyond one line. The text
    // must stop one short of the buffer's capacity with its beginning intact: 102 characters are
    // the bracket, the first word and its comma.
    for (int i = 0; i < 127; ++i) l->items[l->value++] = makeText(word);
    TextBuffer out;
    renderExpr(l, out, true);
    EXPECT_EQ(out.size(), TextBuffer::capacity - 1);
    EXPECT_EQ(out.view().substr(0, 102), "[" + word + ",");
    release(l);
}

TEST(Expr, DeepTreesRenderAndFreeWithoutDeepRecursion) {
    // 100000 nested operators: rendering stops at the full line, freeing walks a chain.
    PieceRun piece;
    ExprNode* node = makeInt(0);
    // Each new node takes over the one before it, so the single release below has to free the
    // whole chain.
    for (int i = 0; i < 100000; ++i) node = makeUnary(node, 0);
    TextBuffer out;
    renderExpr(node, out, true);
    EXPECT_EQ(out.size(), TextBuffer::capacity - 1);
    EXPECT_EQ(out.view().substr(0, 8), "0== 0== ");
    release(node);

    // This chain runs through the left operands, with a constant hanging off the right of each
    // node. A left-nested sum prints its opening parentheses before its first number, so the
    // renderer has to descend before it has much to write, and must still stop at the full line.
    ExprNode* left = makeInt(1);
    for (int i = 0; i < 100000; ++i) left = makeBinary(left, 7, makeInt(1));
    out.clear();
    renderExpr(left, out, false);
    EXPECT_EQ(out.size(), TextBuffer::capacity - 1);
    release(left);
}

}  // namespace
}  // namespace retrace6test
