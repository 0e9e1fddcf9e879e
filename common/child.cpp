#include "common/child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <ctime>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/interrupt.h"

extern char** environ;

namespace common {
namespace {

// Registers a child just started; one that cannot be registered is not left running
// where the clean-up would not find it.
bool registerChild(pid_t pid, ChildProcess& child) {
    const int handle = addChild(pid);
    if (handle < 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = EAGAIN;
        return false;
    }
    child.pid = pid;
    child.handle = handle;
    return true;
}

// The signal a forked child gets when its parent ends: SIGTERM, so its own clean-up
// removes what it had under way, unless SIGTERM is ignored here (nohup of it).
int deathSignal() {
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    return current.sa_handler == SIG_IGN ? SIGKILL : SIGTERM;
}

long long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the child has ended by the deadline, leaving it unreaped.
bool endsBy(pid_t pid, long long deadline) {
    for (;;) {
        siginfo_t info{};
        const int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && info.si_pid == pid) return true;
        if (waited != 0 && errno != EINTR) return true;  // nothing to wait for: waitChild says so
        if (nowMs() >= deadline) return false;
        timespec step{0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
}

}  // namespace

pid_t forkChild(ChildProcess& child) {
    child = ChildProcess{};
    {
        // A print of the program's own: an interrupt meanwhile must not flush the stream
        // too, which would wait forever for the lock this flush holds.
        const StdoutSection printing;
        std::fflush(stdout);
    }
    std::fflush(stderr);
    const pid_t parent = getpid();
    const int dies = deathSignal();
    pid_t pid;
    {
        const BlockInterrupts held;  // started and registered in one step
        pid = fork();
        if (pid > 0 && !registerChild(pid, child)) return -1;
    }
    if (pid != 0) return pid;  // the parent, or -1 with errno
    // The parent may have ended between the fork and the prctl; then the signal would
    // never come, and the parent's pid is no longer ours.
    if (prctl(PR_SET_PDEATHSIG, dies) != 0 || getppid() != parent) _exit(1);
    // The caller may hold them; the worker must not, or an interrupt would wait for it.
    const sigset_t interrupts = interruptSignalSet();
    sigprocmask(SIG_UNBLOCK, &interrupts, nullptr);
    return 0;
}

namespace {

// A program named without a slash, looked up on the search path as a shell does: the
// first entry that names an executable regular file. Looked up once per name and run,
// since a program that starts an encoder per sound would otherwise try every earlier
// entry of PATH again for each (each a failed exec). Empty when there is none.
struct Found {
    std::string name;
    std::string path;
    bool bySearch = false;
};

const Found& foundOnPath(const std::string& name) {
    static std::vector<Found> found;
    for (const Found& f : found) {
        if (f.name == name) return f;
    }
    std::string path;
    bool bySearch = false;
    const char* search = std::getenv("PATH");
    // No PATH: the default search of the exec family.
    std::string_view rest = search != nullptr ? search : "/bin:/usr/bin";
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (entry.empty() || entry.front() != '/') {
            bySearch = true;
            break;
        }
        std::string candidate(entry);
        candidate += '/';
        candidate += name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            path = std::move(candidate);
            break;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    found.push_back({name, std::move(path), bySearch});
    return found.back();
}


// The signals this program's code catches (the interrupt clean-up's and the lost
// page guard's SIGBUS). A child started with vfork runs in this process's memory
// until its exec, so none of these handlers may run there: each caught one goes
// back to its default before the child lets signals through. Ignored ones stay
// ignored, as across any exec.
sigset_t caughtSignals() {
    sigset_t set = interruptSignalSet();
    sigaddset(&set, SIGBUS);
    return set;
}

// Makes `fd` the child's descriptor `target`, without the close-on-exec flag.
bool giveDescriptor(int fd, int target) {
    if (fd < 0) return true;
    if (fd != target) return dup2(fd, target) >= 0;
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) >= 0;
}

// Starts the program at `path`: vfork, then in the child only what the start
// needs. The general spawn of the C library puts every one of the 64 signals back
// to its default one by one (two calls each) while the parent waits; a program
// that starts an encoder per sound pays that for every sound. Here the child
// resets the few signals this program catches, and the ones to be at their default
// in children. 0, or the errno of the failed start (the child is then reaped).
int startProgram(const char* path, char* const* argv, int folderFd, int inputFd, int outputFd, int errorFd, pid_t& pid) {
    const sigset_t caught = caughtSignals();
    const sigset_t defaults = signalsToDefaultInChildren();
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    // No handler may run in the child before it has put them back.
    sigprocmask(SIG_BLOCK, &all, &old);
    // Written by the child, which shares this memory until it execs or exits.
    volatile int childError = 0;
    const pid_t started = vfork();
    if (started == 0) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (int s = 1; s < NSIG; ++s) {
            if (sigismember(&defaults, s) == 1) {
                sigaction(s, &standard, nullptr);
            } else if (sigismember(&caught, s) == 1) {
                struct sigaction current {};
                if (sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
                    current.sa_handler != SIG_DFL) {
                    sigaction(s, &standard, nullptr);
                }
            }
        }
        sigset_t none;
        sigemptyset(&none);
        if ((folderFd >= 0 && fchdir(folderFd) != 0) || !giveDescriptor(inputFd, STDIN_FILENO) ||
            !giveDescriptor(outputFd, STDOUT_FILENO) ||
            !giveDescriptor(errorFd, STDERR_FILENO) || sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
            childError = errno;
            _exit(127);
        }
        execve(path, argv, environ);
        childError = errno;
        _exit(127);
    }
    const int vforkError = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (started < 0) return vforkError;
    const int error = childError;
    if (error != 0) {
        while (waitpid(started, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    pid = started;
    return 0;
}

// A search path with a relative entry: the C library's own search, from the
// folder the child runs in.
int spawnBySearch(char* const* argv, int folderFd, int inputFd, int outputFd, int errorFd, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (folderFd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, folderFd);
    if (inputFd >= 0) posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    const sigset_t defaults = signalsToDefaultInChildren();
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed;
}

}  // namespace

SpawnResult spawnChild(std::span<const std::string> words, const char* folder, int outputFd, int errorFd,
                       ChildProcess& child, int inputFd) {
    child = ChildProcess{};
    if (words.empty()) return {SpawnResult::Failure::Start, EINVAL};
    std::unique_ptr<char*[]> argv(new (std::nothrow) char*[words.size() + 1]);
    if (!argv) return {SpawnResult::Failure::Start, ENOMEM};
    for (std::size_t i = 0; i < words.size(); ++i) argv[i] = const_cast<char*>(words[i].c_str());
    argv[words.size()] = nullptr;

    // The folder is opened here, so that a folder that cannot be entered is told apart
    // from a program that is not found (both would be ENOENT from the start itself),
    // and the child enters exactly the folder that was checked.
    int folderFd = -1;
    if (folder != nullptr) {
        folderFd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) return {SpawnResult::Failure::Folder, errno};
        if (faccessat(folderFd, ".", X_OK, 0) != 0) {
            const SpawnResult result{SpawnResult::Failure::Folder, errno};
            close(folderFd);
            return result;
        }
    }

    SpawnResult result;
    {
        const BlockInterrupts held;  // started and registered in one step
        pid_t pid = -1;
        const bool named = words[0].find('/') == std::string::npos;
        const Found* found = named ? &foundOnPath(words[0]) : nullptr;
        int failed = ENOENT;
        if (found != nullptr && found->bySearch) {
            failed = spawnBySearch(argv.get(), folderFd, inputFd, outputFd, errorFd, pid);
        } else if (found == nullptr || !found->path.empty()) {
            const char* const path = found != nullptr ? found->path.c_str() : argv[0];
            failed = startProgram(path, argv.get(), folderFd, inputFd, outputFd, errorFd, pid);
        }
        if (failed == ENOENT) {
            result = {SpawnResult::Failure::NotFound, ENOENT};
        } else if (failed != 0) {
            result = {SpawnResult::Failure::Start, failed};
        } else if (!registerChild(pid, child)) {
            result = {SpawnResult::Failure::Start, errno};
        }
    }
    if (folderFd >= 0) close(folderFd);
    return result;
}

bool onSearchPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
    const Found& found = foundOnPath(name);
    return found.bySearch || !found.path.empty();
}

bool waitChildFor(ChildProcess& child, long long milliseconds, int& waitStatus) {
    if (child.pid < 0) {
        errno = ECHILD;
        return false;
    }
    if (!endsBy(child.pid, nowMs() + milliseconds)) return false;
    return waitChild(child, waitStatus);
}

bool waitChild(ChildProcess& child, int& waitStatus) {
    if (child.pid < 0) {
        errno = ECHILD;
        return false;
    }
    const bool waited = waitChild(child.handle, child.pid, waitStatus);
    const int savedErrno = errno;
    if (waited || errno == ECHILD) child = ChildProcess{};
    errno = savedErrno;
    return waited;
}

void stopChild(ChildProcess& child, int* waitStatus) {
    if (child.pid < 0) return;
    // Still registered and unreaped, so its process id cannot have been handed out again.
    kill(child.pid, SIGTERM);
    if (!endsBy(child.pid, nowMs() + childGraceSeconds * 1000LL)) kill(child.pid, SIGKILL);
    int status = 0;
    waitChild(child, status);
    if (waitStatus != nullptr) *waitStatus = status;
}

unsigned processorCount() {
    // A cpu_set_t holds 1024 processors; a machine with more is asked with a larger set.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<unsigned>(size));
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<unsigned>(size));
        CPU_ZERO_S(bytes, set);
        const bool known = sched_getaffinity(0, bytes, set) == 0;
        const int count = known ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (known && count > 0) return static_cast<unsigned>(count);
        if (known || errno != EINVAL) break;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace common
