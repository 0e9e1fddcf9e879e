// The evaluation stack and the statement builders.
#include <gtest/gtest.h>

#include "capture.h"
#include "decompiler/eval_stack.h"
#include "support/script_writer.h"

namespace retrace6test {
namespace {

using namespace decompiler;
using testsupport::hex;

// An empty pop reports itself but still returns a node, so a builder can carry on and print the
// gap in the script. The two nodes must differ: one shared placeholder would reach buildAssign as
// both sides of the assignment.
TEST(EvalStack, PopOnAnEmptyStackGivesAFreshPlaceholderEachTime) {
    PieceRun piece;
    ExprNode* a = pop();
    ExprNode* b = pop();
    EXPECT_NE(a, b);
    EXPECT_EQ(a->kind, NodeKind::Text);
    buildAssign(a, b);
    EXPECT_EQ(piece.out(), "No items on stack to pop!\nNo items on stack to pop!\n");
    EXPECT_EQ(piece.line(), "**** INVALID DATA **** = **** INVALID DATA ****");
}

void popTwice() {
    pop();
    pop();
}

// popTwice pops twice, so a single message in the output shows that the second pop was never
// reached.
TEST(EvalStack, HaltOnErrorStopsAtTheFirstEmptyPop) {
    PieceRun piece({}, switches("-h"));
    EXPECT_EQ(piece.guarded(popTwice), 1);
    EXPECT_EQ(piece.out(), "No items on stack to pop!\n");
}

void pushPastTheTop() {
    // The `<=` makes this capacity + 1 pushes: the stack is exactly full after the one before
    // last, and only the last may fail.
    for (int i = 0; i <= EvalStack::capacity; ++i) push(makeInt(i));
}

TEST(EvalStack, APushOntoAFullStackStopsTheRun) {
    PieceRun piece;
    EXPECT_EQ(piece.guarded(pushPastTheTop), 1);
    EXPECT_EQ(piece.out(), "Too many items on stack to push!\n");
    // The refused push must leave the count at capacity, neither counting the extra item nor
    // dropping one.
    EXPECT_EQ(run.stack.count, EvalStack::capacity);
    // And through a whole script: 129 pushes.
    ScriptWriter s;
    for (int i = 0; i < 129; ++i) s.pushByte(i);
    const Decompiled d = decompile(scrp(s));
    EXPECT_EQ(d.out, "Too many items on stack to push!\n");
    EXPECT_EQ(d.status, 1);
}

TEST(EvalStack, StackListTakesItsItemsInPushOrder) {
    PieceRun piece;
    // The topmost 3 is the count. The next three pops give 3, 2 and 1, stored in that order, and
    // rendering walks them backwards to print [1,2,3]. The 9 lies below the counted items and must
    // stay.
    for (int v : {9, 1, 2, 3, 3}) push(makeInt(v));
    ExprNode* list = stackList();
    ASSERT_EQ(list->kind, NodeKind::List);
    ASSERT_EQ(list->value, 3);
    EXPECT_EQ(list->items[0]->value, 3) << "item 0 was on top";
    EXPECT_EQ(PieceRun::render(list), "[1,2,3]");
    EXPECT_EQ(piece.stack(), std::vector<std::string>{"9"});
    release(list);

    // This 9 joins the one left by the first list. Counts of 0 and -4 use up only themselves, so
    // both nines are still there at the end.
    push(makeInt(9));
    push(makeInt(0));
    list = stackList();
    EXPECT_EQ(PieceRun::render(list), "[]") << "a count of 0 takes nothing";
    release(list);
    push(makeInt(-4));
    list = stackList();
    EXPECT_EQ(PieceRun::render(list), "[]") << "nor does a negative count";
    release(list);
    EXPECT_EQ(piece.stack(), (std::vector<std::string>{"9", "9"}));
}

TEST(EvalStack, AShortStackFillsAListWithPlaceholders) {
    PieceRun piece;
    push(makeInt(7));
    push(makeInt(3));
    // The count 3 comes off first, then the 7, then two pops on an empty stack. The 7 is therefore
    // item 0 and prints last, after both placeholders.
    ExprNode* list = stackList();
    EXPECT_EQ(PieceRun::render(list), "[**** INVALID DATA ****,**** INVALID DATA ****,7]");
    EXPECT_EQ(piece.out(), "No items on stack to pop!\nNo items on stack to pop!\n");
    release(list);
}

void listOnVariableCount() {
    push(makeVar(6));
    stackList();
}
void listOfHugeCount() {
    push(makeInt(1000000));
    stackList();
}
void listOfFullStack() {
    // The 128 is the count itself, so once it is popped the stack is empty and all 128 items are
    // placeholders.
    push(makeInt(128));
    stackList();
}

TEST(EvalStack, StackListRefusesCountsItCannotHonour) {
    const struct {
        void (*body)();
        int status;
        const char* out;
    } cases[] = {
        {listOnVariableCount, 1, "stackList with variable number of arguments, cannot disassemble\n"},
        {listOfHugeCount, 1, "stackList with 1000000 arguments, more than the stack holds, cannot disassemble\n"},
        // 128 is as many as the stack can hold: honoured, with placeholders for the rest.
        {listOfFullStack, -1, nullptr},
    };
    // A status of -1 means the body returned without stopping the run. That case has no expected
    // text, so its output is not compared. Each case gets its own PieceRun, so it does not start
    // from what a stopped body left behind.
    for (const auto& c : cases) {
        PieceRun piece;
        EXPECT_EQ(piece.guarded(c.body), c.status);
        if (c.out != nullptr) {
            EXPECT_EQ(piece.out(), c.out);
        }
    }
}

TEST(EvalStack, DupNumbersCountThroughTheRun) {
    PieceRun piece;
    ExprNode* d = buildDup(makeVar(6));
    EXPECT_EQ(piece.line(), "dup[1] = var6");
    EXPECT_EQ(PieceRun::render(d), "dup[1]");

    // Builders write into the run's line buffer. Without this clear, line() would still hold the
    // first assignment and the empty check below could not pass.
    run.lineBuffer.clear();
    ExprNode* again = buildDup(d);  // a dup of a dup: takes its number, writes nothing
    EXPECT_EQ(piece.line(), "");
    EXPECT_EQ(PieceRun::render(again), "dup[1]");
    release(again);

    ExprNode* next = buildDup(makeVar(7));
    EXPECT_EQ(piece.line(), "dup[3] = var7") << "the number drawn for the dup of a dup is used up";
    release(next);

    ExprNode* constant = makeInt(5);
    run.lineBuffer.clear();
    // The same pointer comes back, so the one release below covers both names.
    EXPECT_EQ(buildDup(constant), constant) << "a constant needs no name";
    EXPECT_EQ(piece.line(), "");
    release(constant);
}

TEST(EvalStack, Builders) {
    PieceRun piece;
    // The 7 given to makeBinary is the index of "+" in operatorNames. A null first index in
    // buildArrayWrite leaves out the first pair of brackets.
    const struct {
        const char* expected;
        void (*build)();
    } cases[] = {
        {"pop(localvar5)", [] { buildDiscard(makeVar(0x4005)); }},
        {"pop((var9 + 1))", [] { buildDiscard(makeBinary(makeVar(9), 7, makeInt(1))); }},
        {"var9 = (var6 + 1)", [] { buildVarWrite(9, makeBinary(makeVar(6), 7, makeInt(1))); }},
        {"var9 = dup[2]", [] { buildVarWrite(9, makeDup(2)); }},
        {"array-3[var7] = 7", [] { buildArrayWrite(3, nullptr, makeVar(7), makeInt(7)); }},
        {"array-3[1][var7] = 7", [] { buildArrayWrite(3, makeInt(1), makeVar(7), makeInt(7)); }},
        {"var7 += 1", [] { buildVarAdd(7, 1); }},
        {"var7 += -1", [] { buildVarAdd(7, -1); }},
        {"array-3[var7] += -1", [] { buildArrayAdd(3, makeVar(7), -1); }},
    };
    for (const auto& c : cases) {
        // All cases share one PieceRun, so each must start from an empty line.
        run.lineBuffer.clear();
        c.build();
        EXPECT_EQ(piece.line(), c.expected);
    }
}

// Discarding a variable writes a pop(...) line, but a dup node writes nothing and goes back on the
// stack, so a later pop can still use the name.
TEST(EvalStack, DiscardingADupCopyLeavesItOnTheStack) {
    PieceRun piece;
    buildDiscard(makeDup(3));
    EXPECT_EQ(piece.line(), "");
    EXPECT_EQ(piece.stack(), std::vector<std::string>{"dup[3]"});
}

}  // namespace
}  // namespace retrace6test
