/*
 * Starts child processes with fork and exec and gives back what they print and how they end.
 * runProgram fills a new temporary directory and hands it to runIn, which reads both pipes until
 * they close or the deadline passes, then reaps the child. startInOwnGroup returns while its
 * program is still running, so the caller must signal it, drain its pipes with readAll and reap
 * it. A Run shares ownership of its directory, so the TempDir lives at least as long as the Run.
 */
#include "support/run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

std::vector<std::string> buildEnvironment(const RunOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : options.env) {
            // The "=" is part of the comparison, so an override of PATH drops "PATH=/bin" but
            // keeps "PATHEXT=x".
            if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        }
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

// The program is started without a search of PATH, and a relative path is resolved after the
// change to `dir`. Status 127 can also mean that the directory or the program could not be used.
// Throws when a pipe or the fork fails.
Run runIn(const std::shared_ptr<TempDir>& dir, const std::string& program, const std::vector<std::string>& args,
          const RunOptions& options) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

    // The strings and pointer arrays are built before the fork: tests call this from two threads,
    // and a child forked while another thread holds the allocator's lock could hang on its first
    // allocation. The pointers lead into the strings, which must not change until execve.
    std::vector<std::string> envStrings = buildEnvironment(options);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings;
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        // A program that reads standard input meets its end at once instead of waiting on the
        // test's terminal.
        if (devnull >= 0) dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        if (chdir(dir->path().c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent's copies of the write ends must go, or the reads below would never see the end of
    // the streams.
    close(outPipe[1]);
    close(errPipe[1]);

    Run run;
    run.dir = dir;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    // Both pipes are watched together: a child blocked on a full error pipe would never finish the
    // output that a one-at-a-time reader waits for.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    // Counts the streams not yet at their end; from here on the name hides the open() function.
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            run.timedOut = true;
            break;
        }
        int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips a negative descriptor, and the clean-up after the loop does not close
                // it a second time.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        run.status = -1;
        run.signal = WTERMSIG(wstatus);
    }
    return run;
}

Run runProgram(const std::string& program, const std::vector<std::string>& args, const Files& files,
               const RunOptions& options) {
    auto dir = std::make_shared<TempDir>();
    for (const auto& [name, content] : files) dir->write(name, content.bytes);
    return runIn(dir, program, args, options);
}

GroupRun startInOwnGroup(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         const RunOptions& options, const char* outputFile) {
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (outputFile == nullptr && (pipe(outPipe) != 0 || pipe(errPipe) != 0)) return {};
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // As leader of a new group the child can be signalled with kill(-pid), which also reaches
        // the processes it starts.
        setpgid(0, 0);
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (outputFile != nullptr) {
            // Opened after chdir, so a relative name lands in `dir`.
            const int out = open(outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
        } else {
            dup2(outPipe[1], 1);
            dup2(options.errorFd >= 0 ? options.errorFd : errPipe[1], 2);
            close(outPipe[0]);
            close(errPipe[0]);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    setpgid(pid, pid);  // here too, so the group exists before a signal is sent to it
    if (outputFile != nullptr) return {pid, -1, -1};
    close(outPipe[1]);
    close(errPipe[1]);
    if (options.errorFd >= 0) {
        close(errPipe[0]);
        return {pid, outPipe[0], -1};
    }
    return {pid, outPipe[0], errPipe[0]};
}

// A read error ends the text just as the end of the stream does, such as the EIO a Linux
// pseudo-terminal gives once its other side has closed.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

}  // namespace testsupport
