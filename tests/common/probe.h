#pragma once
// Starting common_probe (tests/support/common_probe.cpp) as a shell starts a job, and
// reading its "ready" line.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"

namespace commontest {

struct Probe {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::string ready;  // the ready line, without "ready" and its newline ("" for none)
    bool started = false;
};

// One line of `fd`, without its newline; what is there at the end of the stream.
inline std::string readLine(int fd) {
    std::string line;
    char c;
    for (ssize_t n; (n = read(fd, &c, 1)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || c == '\n') break;
        line += c;
    }
    return line;
}

// Starts the probe in `dir` in a process group of its own and waits for its ready line.
inline Probe startProbe(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
    const testsupport::GroupRun run = testsupport::startInOwnGroup(PROGRAM_PATH, args, dir.path().string());
    Probe probe{run.pid, run.out, run.err, "", false};
    const std::string line = readLine(run.out);
    probe.started = line.rfind("ready", 0) == 0;
    if (probe.started) probe.ready = line.size() > 6 ? line.substr(6) : "";
    return probe;
}

// Waits for the probe's end; its wait status. Its streams are read to their end.
inline int waitProbe(Probe& probe) {
    testsupport::readAll(probe.out);
    testsupport::readAll(probe.err);
    int status = 0;
    while (waitpid(probe.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

inline bool endedBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

// Whether a process of that id still exists (a zombie counts).
inline bool exists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace commontest
