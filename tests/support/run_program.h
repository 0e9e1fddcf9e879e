#pragma once
// Runs a built program as a user would: in a directory of its own, with files the
// test wrote, capturing both output streams and the exit status.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "support/files.h"

namespace testsupport {

// One file to place in the program's directory before it runs.
struct FileContent {
    FileContent(Bytes b) : bytes(std::move(b)) {}
    FileContent(std::string_view text) : bytes(bytesOf(text)) {}
    FileContent(const char* text) : bytes(bytesOf(text)) {}
    Bytes bytes;
};
using Files = std::vector<std::pair<std::string, FileContent>>;

struct RunOptions {
    // Variables set (or replaced) in the program's environment.
    std::vector<std::pair<std::string, std::string>> env;
    // Killed after this many seconds; the run then reports timedOut.
    int timeoutSeconds = 120;
    // startInOwnGroup: standard error goes to this descriptor (a pseudo-terminal, say)
    // instead of a pipe; -1 for the pipe.
    int errorFd = -1;
};

struct Run {
    std::string out;             // standard output
    std::string err;             // standard error
    int status = -1;             // exit status 0-255, or -1 when killed by a signal
    int signal = 0;              // the signal that ended it, if any
    bool timedOut = false;
    std::shared_ptr<TempDir> dir;  // where it ran; holds the files it left
};

// Runs `program` with `args` in a fresh temporary directory holding `files`.
Run runProgram(const std::string& program, const std::vector<std::string>& args, const Files& files = {},
               const RunOptions& options = {});

// A program started as a shell starts a job, for sending it signals as a terminal
// does: in a process group of its own, with no terminal, in `dir`.
struct GroupRun {
    pid_t pid = -1;
    int out = -1;  // standard output, a pipe to read to its end (see readAll); -1 with a file
    int err = -1;  // standard error, likewise (-1 with RunOptions::errorFd)
};
// With `outputFile`, both streams go to that file in `dir` instead of pipes (for
// runs that print more than a pipe holds before anyone reads).
GroupRun startInOwnGroup(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         const RunOptions& options = {}, const char* outputFile = nullptr);

// Reads `fd` to its end and closes it.
std::string readAll(int fd);

// Runs `program` with `args` in an existing directory.
Run runIn(const std::shared_ptr<TempDir>& dir, const std::string& program, const std::vector<std::string>& args,
          const RunOptions& options = {});

}  // namespace testsupport
