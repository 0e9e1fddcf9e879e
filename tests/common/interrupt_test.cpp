// common/interrupt.h: what an interrupted process leaves, and the waiting for children.
// Each interrupt runs in a child process of its own, since it ends that process.
#include "common/interrupt.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "probe.h"
#include "support/files.h"
#include "support/sanitizers.h"

namespace {

using testsupport::TempDir;

struct ChildRun {
    int status = 0;
    std::string out;  // what the child wrote to its standard output
};

// Runs `body` in a child process whose standard output is a pipe (so fully buffered).
ChildRun inChild(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        body();
        _exit(0);
    }
    close(fds[1]);
    ChildRun run;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) run.out.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, &run.status, 0);
    return run;
}

bool endedBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

TEST(Interrupt, RemovesRegisteredFilesThenFoldersAndEndsByTheSignal) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        dir.write("keep", "not registered");
        const std::string base = dir.path().string();
        const ChildRun run = inChild([&] {
            common::installInterruptCleanup();
            common::installInterruptCleanup();  // twice is the same as once
            const int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY);
            // The work folder first, the files made in it after: the folder goes last.
            mkdir((base + "/work").c_str(), 0755);
            common::addCleanup(folder, "work", true);
            std::fclose(std::fopen((base + "/work/a").c_str(), "w"));
            common::addCleanup(folder, "work/a");
            std::fclose(std::fopen((base + "/b").c_str(), "w"));
            common::addCleanup(AT_FDCWD, (base + "/b").c_str());
            // Registered, then given up: no longer the run's to remove.
            std::fclose(std::fopen((base + "/done").c_str(), "w"));
            common::dropCleanup(common::addCleanup(folder, "done"));
            common::dropCleanup(-1);
            raise(signal);
            _exit(9);
        });
        EXPECT_TRUE(endedBy(run.status, signal)) << "wait status " << run.status;
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"done", "keep"}));
        EXPECT_FALSE(dir.exists("work"));
    }
}

TEST(Interrupt, FlushesWhatWasPrintedUnlessInsideAPrint) {
    const struct {
        const char* why;
        bool insidePrint;
        std::string out;
    } cases[] = {
        {"between prints: what was printed is flushed", false, "printed before\n"},
        {"inside a print: the stream is left alone", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ChildRun run = inChild([&] {
            common::installInterruptCleanup();
            std::printf("printed before\n");  // a pipe: held in the stream's buffer
            if (c.insidePrint) {
                const common::StdoutSection printing;
                raise(SIGTERM);
            } else {
                raise(SIGTERM);
            }
            _exit(9);
        });
        EXPECT_TRUE(endedBy(run.status, SIGTERM)) << "wait status " << run.status;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST(Interrupt, SignalsHeldBackUntilTheBlockEnds) {
    const ChildRun run = inChild([] {
        common::installInterruptCleanup();
        {
            const common::BlockInterrupts held;
            raise(SIGTERM);
            write(1, "still running\n", 14);
        }
        write(1, "after the block\n", 16);
        _exit(9);
    });
    EXPECT_TRUE(endedBy(run.status, SIGTERM)) << "wait status " << run.status;
    EXPECT_EQ(run.out, "still running\n");
}

TEST(Interrupt, IgnoredSignalsStayIgnored) {
    // Under nohup SIGHUP is ignored: the program must not take it back.
    const ChildRun run = inChild([] {
        std::signal(SIGHUP, SIG_IGN);
        common::installInterruptCleanup();
        raise(SIGHUP);
        write(1, "survived\n", 9);
        _exit(0);
    });
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "wait status " << run.status;
    EXPECT_EQ(run.out, "survived\n");
}

TEST(Interrupt, StopsAndWaitsForRegisteredChildren) {
    // The interrupted process has a child of its own that would run on; it is sent
    // SIGTERM and reaped before the process ends. Its process id comes back through
    // the pipe; once reaped, no process has it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        common::installInterruptCleanup();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            for (;;) pause();
        }
        common::addChild(grandchild);
        write(fds[1], &grandchild, sizeof grandchild);
        raise(SIGTERM);
        _exit(9);
    }
    close(fds[1]);
    pid_t grandchild = 0;
    ASSERT_EQ(read(fds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(endedBy(status, SIGTERM)) << "wait status " << status;
    const bool gone = kill(grandchild, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(gone);
    if (!gone) kill(grandchild, SIGKILL);
}

// As a terminal sends them: to the whole process group, while the program waits.
TEST(Interrupt, EachSignalToTheGroupEndsTheRunWithNothingLeft) {
    for (const int signal : common::interruptSignals) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        dir.write("keep", "not registered");
        commontest::Probe probe = commontest::startProbe(dir, {"leave", "a", "work/", "work/b", "c"});
        ASSERT_TRUE(probe.started);
        ASSERT_TRUE(dir.exists("work/b"));
        ASSERT_EQ(killpg(probe.pid, signal), 0);
        const int status = commontest::waitProbe(probe);
        EXPECT_TRUE(commontest::endedBy(status, signal)) << "wait status " << status;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"keep"});
        EXPECT_FALSE(dir.exists("work"));
    }
}

TEST(Interrupt, ReaderOfTheOutputGoneEndsTheRunWithNothingLeft) {
    // `tool | head`: once head has read its lines and gone, the next write raises
    // SIGPIPE, which would end the program with its files under way left behind.
    TempDir dir;
    commontest::Probe probe = commontest::startProbe(dir, {"chatty", "a", "b"});
    ASSERT_TRUE(probe.started);
    ASSERT_TRUE(dir.exists("b"));
    close(probe.out);
    probe.out = -1;
    const int status = commontest::waitProbe(probe);
    EXPECT_TRUE(commontest::endedBy(status, SIGPIPE)) << "wait status " << status;
    EXPECT_EQ(dir.files(), std::vector<std::string>{});
}

TEST(Interrupt, ChildThatIgnoresTermIsKilledAfterTheGraceTime) {
    // An encoder that ignores SIGTERM would otherwise keep the interrupted run waiting
    // for ever; it is sent SIGKILL once the grace time is over, and reaped.
    TempDir dir;
    commontest::Probe probe = commontest::startProbe(dir, {"stubborn"});
    ASSERT_TRUE(probe.started);
    const pid_t child = static_cast<pid_t>(std::stol(probe.ready));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(killpg(probe.pid, SIGTERM), 0);  // the child too: it ignores it
    const int status = commontest::waitProbe(probe);
    const auto waited = std::chrono::steady_clock::now() - sent;
    EXPECT_TRUE(commontest::endedBy(status, SIGTERM)) << "wait status " << status;
    EXPECT_GE(waited, std::chrono::seconds(common::childGraceSeconds) - std::chrono::milliseconds(50));
    EXPECT_LT(waited, std::chrono::seconds(common::childGraceSeconds + 8));
    const bool gone = !commontest::exists(child);
    EXPECT_TRUE(gone);
    if (!gone) kill(child, SIGKILL);
}

TEST(Interrupt, FileSizeLimitIsAFailedWriteNotADeath) {
    // Under `ulimit -f` the write that passes the limit fails with EFBIG and the program
    // reports it; SIGXFSZ would kill it with its temporaries left.
    TempDir dir;
    const std::string script = "ulimit -f 16; exec '" + std::string(PROGRAM_PATH) + "' write big";
    const testsupport::Run run = testsupport::runIn(std::make_shared<TempDir>(), "/bin/sh", {"-c", script});
    EXPECT_EQ(run.status, 1) << "signal " << run.signal;
    EXPECT_EQ(run.out, "File too large\n");
}

TEST(OutOfMemory, AFailedAllocationStopsWithAMessageAndTheCleanUp) {
    // Without the handler the failed `new` would abort the process (status 134, a core,
    // no message) and leave the registered file behind.
    if (testsupport::underAsan) GTEST_SKIP() << "needs an address-space limit";
    const auto dir = std::make_shared<TempDir>();
    const std::string script = "ulimit -v 262144; exec '" + std::string(PROGRAM_PATH) + "' hungry partial";
    const testsupport::Run run = testsupport::runIn(dir, "/bin/sh", {"-c", script});
    EXPECT_EQ(run.status, 3) << "signal " << run.signal;
    EXPECT_EQ(run.err, "common_probe: Cannot allocate memory\n");
    EXPECT_EQ(run.out, "printed before\n");
    EXPECT_FALSE(std::filesystem::exists(dir->path() / "partial"));
}

TEST(Interrupt, ForkedChildLeavesWhatItsParentRegistered) {
    // A worker forked from a process with registered files and children has none of its
    // own: interrupted, it removes what it registered itself, never its parent's, and
    // signals none of its parent's other children.
    TempDir dir;
    const std::string base = dir.path().string();
    const ChildRun run = inChild([&] {
        common::installInterruptCleanup();
        std::fclose(std::fopen((base + "/parents").c_str(), "w"));
        common::addCleanup(AT_FDCWD, (base + "/parents").c_str());
        const pid_t sibling = fork();
        if (sibling == 0) {
            for (;;) pause();
        }
        common::addChild(sibling);
        const pid_t worker = fork();
        if (worker == 0) {
            std::fclose(std::fopen((base + "/workers").c_str(), "w"));
            common::addCleanup(AT_FDCWD, (base + "/workers").c_str());
            raise(SIGTERM);
            _exit(9);
        }
        int status = 0;
        waitpid(worker, &status, 0);
        const bool siblingRuns = kill(sibling, 0) == 0 && waitpid(sibling, nullptr, WNOHANG) == 0;
        std::printf("worker %s, sibling %s\n", endedBy(status, SIGTERM) ? "ended by SIGTERM" : "not ended by SIGTERM",
                    siblingRuns ? "runs" : "gone");
        kill(sibling, SIGKILL);
        waitpid(sibling, nullptr, 0);
        common::dropCleanup(0);
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(run.out, "worker ended by SIGTERM, sibling runs\n");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"parents"});
}

pid_t exitingChild(int code) {
    const pid_t pid = fork();
    if (pid == 0) _exit(code);
    return pid;
}

TEST(WaitChild, GivesEachChildsStatus) {
    const pid_t first = exitingChild(3);
    const pid_t second = exitingChild(5);
    const int firstHandle = common::addChild(first);
    const int secondHandle = common::addChild(second);
    ASSERT_GE(firstHandle, 0);
    ASSERT_GE(secondHandle, 0);
    int status = 0;
    ASSERT_TRUE(common::waitChild(secondHandle, second, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
    ASSERT_TRUE(common::waitChild(firstHandle, first, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    errno = 0;
    EXPECT_FALSE(common::waitChild(-1, first, status));  // reaped already
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
