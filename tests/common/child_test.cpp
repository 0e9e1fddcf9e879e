// common/child.h: children started in one place, registered before a signal can land,
// let through signals, and gone with their parent.
#include "common/child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/interrupt.h"
#include "probe.h"
#include "support/files.h"
#include "support/run_program.h"

namespace {

using testsupport::TempDir;

// Whether the process runs (a zombie, or no process, does not).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The value of a "Name:\tvalue" line of /proc/PID/status text.
std::string statusField(const std::string& status, const std::string& name) {
    const std::size_t at = status.find(name + ":\t");
    if (at == std::string::npos) return "";
    const std::size_t from = at + name.size() + 2;
    return status.substr(from, status.find('\n', from) - from);
}

TEST(ForkChild, ChildIsRegisteredAndLetsInterruptsThrough) {
    // Started while the caller holds the interrupt signals: the worker must not hold
    // them, or the clean-up's SIGTERM would wait for the worker to finish its share.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    common::ChildProcess worker;
    pid_t pid;
    {
        const common::BlockInterrupts held;
        pid = common::forkChild(worker);
        if (pid == 0) {
            sigset_t mask;
            sigprocmask(SIG_SETMASK, nullptr, &mask);
            bool anyHeld = false;
            for (const int s : common::interruptSignals) anyHeld = anyHeld || sigismember(&mask, s);
            const char answer = anyHeld ? 'H' : 'F';
            write(fds[1], &answer, 1);
            _exit(7);
        }
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(worker.pid, pid);
    EXPECT_GE(worker.handle, 0);
    close(fds[1]);
    char answer = 0;
    EXPECT_EQ(read(fds[0], &answer, 1), 1);
    close(fds[0]);
    EXPECT_EQ(answer, 'F');
    int status = 0;
    ASSERT_TRUE(common::waitChild(worker, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    EXPECT_EQ(worker.pid, -1);
    EXPECT_FALSE(common::waitChild(worker, status));  // given up
    EXPECT_EQ(errno, ECHILD);
}

TEST(ForkChild, WorkerDiesWithItsParentKilledOutright) {
    // SIGKILL, as the OOM killer sends it: the parent's clean-up never runs, and a
    // worker that lived on would go on writing into the parent's output.
    TempDir dir;
    commontest::Probe probe = commontest::startProbe(dir, {"forked"});
    ASSERT_TRUE(probe.started);
    const pid_t worker = static_cast<pid_t>(std::stol(probe.ready));
    ASSERT_TRUE(running(worker));
    ASSERT_EQ(kill(probe.pid, SIGKILL), 0);
    int status = 0;
    waitpid(probe.pid, &status, 0);  // not its pipes: a worker that lived on holds them
    close(probe.out);
    close(probe.err);
    EXPECT_TRUE(commontest::endedBy(status, SIGKILL));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running(worker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool gone = !running(worker);
    EXPECT_TRUE(gone);
    if (!gone) kill(worker, SIGKILL);
}

TEST(SpawnChild, NotFoundIsToldApartFromEveryOtherFailure) {
    TempDir dir;
    dir.write("file", "not a folder");
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0), 0);
    const bool privileged = geteuid() == 0;  // root enters a folder without the right
    const std::string there = dir.path().string();
    const struct {
        const char* why;
        std::vector<std::string> words;
        std::string folder;  // "" for none
        common::SpawnResult::Failure failure;
        int error;
    } cases[] = {
        {"no such program on the search path", {"no-such-program-of-this-name"}, "",
         common::SpawnResult::Failure::NotFound, ENOENT},
        {"no such program, though the folder is fine", {"no-such-program-of-this-name"}, there,
         common::SpawnResult::Failure::NotFound, ENOENT},
        {"a folder that is not there: the program is found", {"true"}, there + "/missing",
         common::SpawnResult::Failure::Folder, ENOENT},
        {"a file as the folder", {"true"}, there + "/file", common::SpawnResult::Failure::Folder, ENOTDIR},
        {"a folder that may not be entered", {"true"}, there + "/locked", common::SpawnResult::Failure::Folder, EACCES},
        {"a program that is not executable", {there + "/file"}, "", common::SpawnResult::Failure::Start, EACCES},
        {"no words", {}, "", common::SpawnResult::Failure::Start, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (privileged && c.error == EACCES) continue;
        common::ChildProcess child;
        const common::SpawnResult result =
            common::spawnChild(c.words, c.folder.empty() ? nullptr : c.folder.c_str(), -1, -1, child);
        EXPECT_FALSE(result.started());
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.error, c.error) << std::strerror(result.error);
        EXPECT_EQ(child.pid, -1);
    }
    chmod((dir / "locked").c_str(), 0700);
}

TEST(SpawnChild, RunsInTheFolderWithTheGivenOutputAndItsOwnStatus) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "work").c_str(), 0700), 0);
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    // No command interpreter in between: these words reach sh as they stand.
    const std::vector<std::string> words = {"sh", "-c", "pwd; echo to err >&2; echo made > here; exit 3"};
    common::ChildProcess child;
    const common::SpawnResult result = common::spawnChild(words, (dir / "work").c_str(), out, err, child);
    close(out);
    close(err);
    ASSERT_TRUE(result.started()) << std::strerror(result.error);
    EXPECT_GE(child.handle, 0);
    int status = 0;
    ASSERT_TRUE(common::waitChild(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_EQ(dir.read("out"), testsupport::bytesOf(std::filesystem::canonical(dir / "work").string() + "\n"));
    EXPECT_EQ(dir.read("err"), testsupport::bytesOf("to err\n"));
    EXPECT_EQ(dir.read("work/here"), testsupport::bytesOf("made\n"));
}

TEST(SpawnChild, SearchPathSkipsWhatCannotBeRun) {
    // The search takes the first entry that names an executable regular file, as a
    // shell's does: a same-named file without the right, or a folder, comes first here.
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "c").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "b/search-probe").c_str(), 0700), 0);
    dir.write("a/search-probe", "#!/bin/sh\necho from a\n");
    dir.write("c/search-probe", "#!/bin/sh\necho from c\n");
    ASSERT_EQ(chmod((dir / "a/search-probe").c_str(), 0600), 0);
    ASSERT_EQ(chmod((dir / "c/search-probe").c_str(), 0700), 0);
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const std::string there = dir.path().string();
    setenv("PATH", (there + "/a:" + there + "/b:" + there + "/c:/usr/bin:/bin").c_str(), 1);
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    for (int round = 0; round < 2; ++round) {  // the second start takes the name found by the first
        const std::vector<std::string> words = {"search-probe"};
        common::ChildProcess child;
        const common::SpawnResult result = common::spawnChild(words, nullptr, out, -1, child);
        ASSERT_TRUE(result.started()) << std::strerror(result.error);
        int status = 0;
        ASSERT_TRUE(common::waitChild(child, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(out);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(dir.read("out"), testsupport::bytesOf("from c\nfrom c\n"));
}

TEST(SpawnChild, ProgramStartsWithNoSignalHeldAndTheFileSizeSignalAtItsDefault) {
    // This process holds the interrupts while it starts the child and ignores SIGXFSZ
    // for its own writes; a program it starts must get neither, or an encoder would
    // not stop on Ctrl-C and would not die at its own file-size limit.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t tester = fork();
    if (tester == 0) {
        common::installInterruptCleanup();
        const common::BlockInterrupts held;
        common::ChildProcess child;
        const std::vector<std::string> words = {"cat", "/proc/self/status"};
        if (!common::spawnChild(words, nullptr, fds[1], -1, child).started()) _exit(2);
        int status = 0;
        _exit(common::waitChild(child, status) ? 0 : 3);
    }
    close(fds[1]);
    const std::string status = testsupport::readAll(fds[0]);
    int waitStatus = 0;
    waitpid(tester, &waitStatus, 0);
    ASSERT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);
    EXPECT_EQ(statusField(status, "SigBlk"), "0000000000000000");
    const unsigned long ignored = std::stoul(statusField(status, "SigIgn"), nullptr, 16);
    EXPECT_EQ(ignored & (1ul << (SIGXFSZ - 1)), 0u);
}

TEST(StopChild, ChildThatIgnoresTermIsKilledAfterTheGraceTime) {
    const std::vector<std::string> words = {"sh", "-c", "trap '' TERM; echo armed; exec sleep 30"};
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    common::ChildProcess child;
    ASSERT_TRUE(common::spawnChild(words, nullptr, fds[1], -1, child).started());
    close(fds[1]);
    EXPECT_EQ(commontest::readLine(fds[0]), "armed");
    close(fds[0]);
    const pid_t pid = child.pid;
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    common::stopChild(child, &status);
    const auto waited = std::chrono::steady_clock::now() - sent;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_GE(waited, std::chrono::seconds(common::childGraceSeconds) - std::chrono::milliseconds(50));
    EXPECT_EQ(child.pid, -1);
    EXPECT_FALSE(running(pid));
}

TEST(ProcessorCount, CountsTheProcessorsThisProcessMayRunOn) {
    // Under taskset (or a container's CPU set) the machine has more processors than
    // the run may use; one worker per processor of the machine would only queue.
    const testsupport::Run pinned =
        testsupport::runIn(std::make_shared<TempDir>(), "/usr/bin/taskset", {"-c", "0", PROGRAM_PATH, "processors"});
    EXPECT_EQ(pinned.status, 0) << pinned.err;
    EXPECT_EQ(pinned.out, "1\n");
    const testsupport::Run free = testsupport::runIn(std::make_shared<TempDir>(), "/usr/bin/nproc", {});
    EXPECT_EQ(std::to_string(common::processorCount()) + "\n", free.out);
}

}  // namespace
