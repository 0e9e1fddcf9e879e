// The run state's reset and the one exit of every stop.
#include <gtest/gtest.h>

#include <unistd.h>

#include "capture.h"
#include "decompiler/run_state.h"

namespace retrace6test {
namespace {

using namespace decompiler;

// Checks how a stop ends a run and what a reset clears, through the global run state that the
// decoder functions share. The guarded call returns the status given to stopRun, or -1 when the
// function comes back by itself. Functions that stop are written as plain functions so they can be
// handed to it.
void stopWithSeven() {
    run.output.write("before");
    stopRun(7);
}
void returnNormally() {}

TEST(RunState, AStopReturnsToTheCatcherWithItsStatusAndFlushes) {
    PieceRun piece;
    EXPECT_EQ(piece.guarded(stopWithSeven), 7);
    EXPECT_EQ(piece.out(), "before");
    EXPECT_EQ(piece.guarded(returnNormally), -1);
    // No catcher may stay registered once the guarded call is over, or a later stop would aim at a
    // call that has ended.
    EXPECT_EQ(run.stopTarget, nullptr);
}

TEST(RunState, AStopWithoutACatcherEndsTheProgram) {
    // The statement runs in a child process, so neither the exit nor this reset touches the test
    // program.
    EXPECT_EXIT(
        {
            resetRun({}, Sink::descriptor(STDOUT_FILENO));
            stopRun(3);
        },
        ::testing::ExitedWithCode(3), "");
}

void unknownWithName() { fatalUnknownOpcode("cursorCommand", 0x98); }
void unknownWithoutName() { fatalUnknownOpcode(std::nullopt, 0xAB); }

TEST(RunState, UnknownOpcodesStopWithTheStackCount) {
    PieceRun piece;
    push(makeInt(1));
    EXPECT_EQ(piece.guarded(unknownWithName), 1);
    // The count is still 1, so the first stop left the stack alone.
    EXPECT_EQ(piece.guarded(unknownWithoutName), 1);
    EXPECT_EQ(piece.out(),
              "Unknown opcode cursorCommand:0x98 (stack count 1)\n"
              "Unknown opcode 0xab (stack count 1)\n");
}

TEST(RunState, ResetForgetsTheEarlierRun) {
    PieceRun piece;
    push(makeInt(1));
    run.dupCounter = 4;
    run.blocks.count = 2;
    run.waitingElse.active = true;
    run.elseIfMark = true;
    run.lineBuffer.append("x");
    // Version 8 also shows that the new options take hold: 4-byte words and jump opcode 0x66.
    resetRun(switches("-8"), run.output.sink());
    EXPECT_EQ(run.stack.count, 0);
    EXPECT_EQ(run.dupCounter, 0);
    EXPECT_EQ(run.blocks.count, 0);
    EXPECT_FALSE(run.waitingElse.active);
    EXPECT_FALSE(run.elseIfMark);
    EXPECT_TRUE(run.lineBuffer.empty());
    EXPECT_EQ(run.cursor.wordBytes, 4);
    EXPECT_EQ(run.options.jumpOpcode, 0x66);
}

}  // namespace
}  // namespace retrace6test
