// common/progress.h: the progress line is shown only on a terminal, and taken off the
// screen at the end and on an interrupt.
#include "common/progress.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe.h"
#include "support/files.h"
#include "support/run_program.h"

namespace {

using testsupport::TempDir;

struct TerminalRun {
    int status = 0;
    std::string terminal;  // what reached the terminal
    bool skipped = false;
};

// Runs the probe in a process group of its own with standard error on a pseudo-terminal
// (and standard output on a pipe, for its ready line); with `signal`, sends it to the
// group once the probe is ready.
TerminalRun onTerminal(const std::vector<std::string>& args, int signal) {
    TerminalRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        run.skipped = true;
        return run;
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        close(master);
        run.skipped = true;
        return run;
    }
    termios raw{};  // every byte as written: no line discipline in between
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const TempDir dir;
    testsupport::RunOptions options;
    options.errorFd = slave;
    const testsupport::GroupRun probe = testsupport::startInOwnGroup(PROGRAM_PATH, args, dir.path().string(), options);
    close(slave);
    if (signal != 0) {
        EXPECT_EQ(commontest::readLine(probe.out), "ready");
        killpg(probe.pid, signal);
    }
    testsupport::readAll(probe.out);
    waitpid(probe.pid, &run.status, 0);
    // The probe has ended: everything it wrote is in the master's buffer.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char chunk[512];
    for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) run.terminal.append(chunk, static_cast<std::size_t>(n));
    close(master);
    return run;
}

const std::string updates = "\ritem 1 of 2 (a.dat)\033[K\ritem 2 of 2 (a.dat)\033[K";

TEST(ProgressLine, ClearedAtTheEndAndOnAnInterrupt) {
    const struct {
        const char* why;
        std::vector<std::string> args;
        int signal;
    } cases[] = {
        {"a run that ends", {"progress", "2"}, 0},
        {"interrupted: the shell's prompt must not land behind the count", {"progress", "2", "wait"}, SIGINT},
        {"terminated", {"progress", "2", "wait"}, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TerminalRun run = onTerminal(c.args, c.signal);
        if (run.skipped) GTEST_SKIP() << "no pseudo-terminal";
        if (c.signal == 0) {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        } else {
            EXPECT_TRUE(commontest::endedBy(run.status, c.signal)) << run.status;
        }
        EXPECT_EQ(run.terminal, updates + "\r\033[K");
    }
}

TEST(ProgressLine, NotShownWhereStandardErrorIsNoTerminal) {
    const testsupport::Run run = testsupport::runProgram(PROGRAM_PATH, {"progress", "3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

TEST(ProgressLine, ThinnedToAboutAThousandUpdates) {
    // A file of a hundred thousand tiny rooms must not spend its time on the terminal.
    // Written to a pipe here, as a terminal cannot be had in every test run.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        {
            common::ProgressLine line(true);
            for (unsigned k = 1; k <= 100000; ++k) line.showThinned("room", k, 100000);
        }
        _exit(0);
    }
    close(fds[1]);
    const std::string shown = testsupport::readAll(fds[0]);
    waitpid(pid, nullptr, 0);
    std::size_t updatesShown = 0;
    for (std::size_t at = 0; (at = shown.find("\rroom ", at)) != std::string::npos; ++at) ++updatesShown;
    EXPECT_EQ(updatesShown, 1000u);
    const std::string end = "\rroom 100000 of 100000\033[K\r\033[K";  // the last always, then cleared
    ASSERT_GE(shown.size(), end.size());
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
}

}  // namespace
