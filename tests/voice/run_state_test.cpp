#include "voice/run_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace {

TEST(ResetRunState, PutsEveryFieldBackForTheNextRun) {
    // A fuzzer runs many inputs in one process: a slot or stream left from one
    // would change the duplicate test or the output of the next.
    voice::run.settings.minBitrate = 160;
    voice::run.outputPrefix = "voices.";
    voice::run.entryCount = 3;
    voice::run.entryOffsets[2] = 99;
    voice::run.entryFileNumbers[5] = 7;
    voice::run.openFileNumber = 7;
    voice::run.voiceInput = std::tmpfile();
    voice::resetRunState();
    EXPECT_EQ(voice::run.settings.minBitrate, 24u);
    EXPECT_EQ(voice::run.outputPrefix, "");
    EXPECT_EQ(voice::run.entryCount, 0);
    EXPECT_EQ(voice::run.entryOffsets[2], 0);
    EXPECT_EQ(voice::run.entryFileNumbers[5], 0u);
    EXPECT_EQ(voice::run.openFileNumber, -1);
    EXPECT_EQ(voice::run.voiceInput, nullptr);
}

TEST(RunCatchingStops, ReturnsTheStatusOfTheStopThatEndedTheRun) {
    // A fuzzer runs many inputs in one process: each stop must come back with its
    // status, and a stop after the caught run must end the program again.
    EXPECT_EQ(voice::runCatchingStops([] { voice::stopRun(-1); }), std::optional<int>(-1));
    EXPECT_EQ(voice::runCatchingStops([] { voice::stopRun(0); }), std::optional<int>(0));
    EXPECT_EQ(voice::runCatchingStops([] {}), std::nullopt);
    EXPECT_EXIT(voice::stopRun(2), testing::ExitedWithCode(2), "");
}

TEST(StopRun, ErrorStatusReachesTheShellAs255) {
    EXPECT_EXIT(voice::stopRun(-1), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(voice::stopRun(2), testing::ExitedWithCode(2), "");
}

}  // namespace
