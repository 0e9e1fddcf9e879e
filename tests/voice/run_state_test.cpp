#include "voice/run_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "voice_fixtures.h"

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

namespace {

using namespace voicetest;

// voxpack started in `dir` as a shell starts a job: in a process group of its
// own, with no terminal. Its output goes to "run.out" there.
pid_t startInOwnGroup(const testsupport::TempDir& dir, const std::vector<std::string>& args,
                      const testsupport::RunOptions& options) {
    return testsupport::startInOwnGroup(PROGRAM_PATH, args, dir.path().string(), options, "run.out").pid;
}

// Waits until `ready` holds, for at most ten seconds.
bool waitFor(const std::function<bool()>& ready) {
    for (int i = 0; i < 1000; ++i) {
        if (ready()) return true;
        usleep(10000);
    }
    return false;
}

TEST(VoxpackInterrupted, StopsTheEncoderRemovesItsFilesAndEndsByTheSameSignal) {
    // Interrupted while an encoder runs, a run once went on with a cut sound,
    // replaced the older file and exited 0, or left lame running as an orphan.
    const Bytes a = vocEntry({.samples = {0x80}});
    const Bytes b = wavEntry({1, 2}, 11025);
    const auto at = soundOffsets(4, {a, b, a});
    const Bytes file = singleVoiceFile({0, at[0], at[1], at[2]}, {a, b, a});
    const Bytes older = testsupport::bytesOf("the older voices.mp3");
    const struct {
        const char* why;
        int signal;
        bool wholeGroup;  // as a terminal sends Ctrl-C: to voxpack and the encoder alike
        const char* format = "--mp3";
        const char* program = "lame";
        const char* newFile = "voices.mp3";
    } cases[] = {
        {"SIGINT to the process group", SIGINT, true},
        {"SIGINT to voxpack alone", SIGINT, false},
        {"SIGTERM to the process group", SIGTERM, true},
        {"SIGTERM to voxpack alone", SIGTERM, false},
        {"SIGHUP to voxpack alone", SIGHUP, false},
        {"SIGINT to the process group, Vorbis", SIGINT, true, "--vorbis", "oggenc", "voices.ogg"},
        {"SIGINT to the process group, FLAC", SIGINT, true, "--flac", "flac", "voices.fla"},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.why) + ", -j " + jobs);
            StubEncoder sleeping(StubEncoder::Kind::Sleeps, c.program);
            testsupport::TempDir dir;
            dir.write("voices.voc", file);
            dir.write(c.newFile, older);
            const pid_t pid = startInOwnGroup(dir, {c.format, "-j", jobs, "voices.voc"}, sleeping.options());
            const std::size_t encoders = std::string(jobs) == "1" ? 1 : 3;
            ASSERT_TRUE(waitFor([&] {
                const std::string started = sleeping.started();
                return static_cast<std::size_t>(std::count(started.begin(), started.end(), '\n')) == encoders;
            }));
            kill(c.wholeGroup ? -pid : pid, c.signal);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
            // No encoder left behind: the group is empty.
            EXPECT_TRUE(waitFor([&] { return kill(-pid, 0) != 0; }));
            EXPECT_EQ(dir.read(c.newFile), older);
            std::vector<std::string> left = dir.files();
            std::erase(left, "lame-runs.txt");
            std::vector<std::string> expected = {"run.out", c.newFile, "voices.voc"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(left, expected);
            // Nothing but files: no work folder either.
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                EXPECT_FALSE(entry.is_directory()) << entry.path();
            }
        }
    }
}

}  // namespace
