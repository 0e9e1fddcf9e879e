#include "common/interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace common {
namespace {

// A slot is the process's own while `owner` holds its process id. It is filled while
// not owned and published by storing the owner; the handler reads only owned slots.
// A forked child has another process id, so every slot it inherited reads as free.
// Lock-free atomics of int are plain stores on every target we build for, and safe to
// read from a signal handler.
// Every field starts as zero bytes and the tables are constinit, so they need no
// start-up code and no room in the program file: a slot's pages are touched only when
// it is filled. (A non-zero default such as AT_FDCWD, or a field left without one, had
// each program write every slot of the 4 MiB table before main.) addCleanup sets dirFd.
struct CleanupSlot {
    std::atomic<pid_t> owner{0};
    int dirFd = 0;
    bool isFolder = false;
    char name[4096] = {};
};

struct ChildSlot {
    std::atomic<pid_t> owner{0};
    std::atomic<pid_t> pid{0};
};

struct HookSlot {
    std::atomic<pid_t> owner{0};
    std::atomic<InterruptHook> hook{nullptr};
};

constexpr int cleanupSlots = maxCleanups;
constexpr int childSlots = maxChildren;
constexpr int hookSlots = 1 + maxInterruptHooks;  // slot 0: the program's own hook

constinit CleanupSlot cleanups[cleanupSlots];
constinit ChildSlot children[childSlots];
constinit HookSlot hooks[hookSlots];
std::atomic<int> stdoutDepth{0};
std::atomic<bool> installed{false};
// Whether SIGXFSZ is ignored by installInterruptCleanup (not by whoever started us).
std::atomic<bool> ignoringFileSizeSignal{false};

// Sleeps `ns` nanoseconds, or less when a signal comes in between.
void sleepNs(long ns) {
    timespec step{0, ns};
    nanosleep(&step, nullptr);
}

long long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Stops this process's children: SIGTERM to each, then a wait of up to
// childGraceSeconds for all of them, then SIGKILL to any still running (an encoder
// that ignores SIGTERM), then a wait for those. Each is reaped, so none is left.
void stopChildren(pid_t self) {
    bool any = false;
    for (ChildSlot& child : children) {
        const pid_t pid = child.pid.load();
        if (child.owner.load() == self && pid > 0) {
            kill(pid, SIGTERM);
            any = true;
        }
    }
    if (!any) return;
    const long long deadline = nowMs() + childGraceSeconds * 1000LL;
    for (;;) {
        bool running = false;
        for (ChildSlot& child : children) {
            const pid_t pid = child.pid.load();
            if (child.owner.load() != self || pid <= 0) continue;
            const pid_t ended = waitpid(pid, nullptr, WNOHANG);
            // Ended, or not a child to wait for (waited for elsewhere): done with it.
            if (ended == pid || (ended < 0 && errno != EINTR)) {
                child.owner.store(0);
            } else {
                running = true;
            }
        }
        if (!running || nowMs() >= deadline) break;
        sleepNs(10 * 1000 * 1000);
    }
    for (ChildSlot& child : children) {
        const pid_t pid = child.pid.load();
        if (child.owner.load() != self || pid <= 0) continue;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        child.owner.store(0);
    }
}

// Everything the run must undo before it ends early: the program's hooks (given
// `signal`), its children stopped, its files and folders removed, what it printed
// flushed. Async-signal-safe.
void cleanUp(int signal) {
    const pid_t self = getpid();
    for (HookSlot& slot : hooks) {
        if (slot.owner.load() != self) continue;
        if (InterruptHook h = slot.hook.load()) h(signal);
    }

    stopChildren(self);
    // Files first, newest first; then folders, newest first.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = cleanupSlots - 1; i >= 0; --i) {
            CleanupSlot& slot = cleanups[i];
            if (slot.owner.load() != self || slot.isFolder != (pass == 1)) continue;
            unlinkat(slot.dirFd, slot.name, slot.isFolder ? AT_REMOVEDIR : 0);
        }
    }
    // Not inside one of the program's prints: the stream is in a consistent state, and
    // nothing else in this single-threaded program can be using it.
    if (stdoutDepth.load() == 0) std::fflush(stdout);
}

void onInterrupt(int signal) {
    const int savedErrno = errno;
    cleanUp(signal);

    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    errno = savedErrno;  // only reached if the default action did not end the process
}

}  // namespace

void cleanUpBeforeExit() { cleanUp(SIGTERM); }

sigset_t interruptSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : interruptSignals) sigaddset(&set, s);
    return set;
}

void installInterruptCleanup() {
    if (installed.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // While one signal is being handled, the others wait: the clean-up runs once.
    action.sa_mask = interruptSignalSet();
    action.sa_flags = 0;  // no SA_RESTART: a long blocking call returns, and the loop sees it
    for (const int s : interruptSignals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old {};
    sigaction(SIGXFSZ, &ignore, &old);
    ignoringFileSizeSignal.store(old.sa_handler != SIG_IGN);
}

sigset_t signalsToDefaultInChildren() {
    sigset_t set;
    sigemptyset(&set);
    if (ignoringFileSizeSignal.load()) sigaddset(&set, SIGXFSZ);
    return set;
}

namespace {

// This process's id for the owner of a new entry, asked of the kernel once (a system
// call per file made showed in runs that make thousands of small files) and again in
// a forked child, whose fork() forgets it before it returns. Where the forget cannot be
// set up, every call asks the kernel. The handler itself always asks.
std::atomic<pid_t> knownPid{0};

pid_t ownPid() {
    static const bool forgottenOnFork = pthread_atfork(nullptr, nullptr, [] { knownPid.store(0); }) == 0;
    if (!forgottenOnFork) return getpid();
    pid_t pid = knownPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = getpid();
        knownPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

}  // namespace

int addCleanup(int dirFd, const char* name, bool isFolder) {
    const std::size_t length = std::strlen(name);
    if (length >= sizeof cleanups[0].name) return -1;
    const pid_t self = ownPid();
    for (int i = 0; i < cleanupSlots; ++i) {
        CleanupSlot& slot = cleanups[i];
        if (slot.owner.load() == self) continue;
        slot.dirFd = dirFd;
        slot.isFolder = isFolder;
        std::memcpy(slot.name, name, length + 1);
        slot.owner.store(self);
        return i;
    }
    return -1;
}

void dropCleanup(int handle) {
    if (handle >= 0 && handle < cleanupSlots) cleanups[handle].owner.store(0);
}

int addChild(pid_t pid) {
    const pid_t self = getpid();
    for (int i = 0; i < childSlots; ++i) {
        ChildSlot& slot = children[i];
        if (slot.owner.load() == self) continue;
        slot.pid.store(pid);
        slot.owner.store(self);
        return i;
    }
    return -1;
}

bool waitChild(int handle, pid_t pid, int& waitStatus) {
    // Wait for the end without reaping: until the slot is free the process id cannot be
    // handed to another process, so the handler's kill always reaches this child.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return false;
    }
    if (handle >= 0 && handle < childSlots) children[handle].owner.store(0);
    while (waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The BlockInterrupts alive in this thread, whose signal mask they change.
thread_local int blockDepth = 0;

BlockInterrupts::BlockInterrupts() {
    const sigset_t held = interruptSignalSet();
    sigprocmask(SIG_BLOCK, &held, &old_);
    ++blockDepth;
}

BlockInterrupts::~BlockInterrupts() {
    --blockDepth;
    sigprocmask(SIG_SETMASK, &old_, nullptr);
}

bool interruptsHeld() { return blockDepth > 0; }

StdoutSection::StdoutSection() { stdoutDepth.fetch_add(1); }
StdoutSection::~StdoutSection() { stdoutDepth.fetch_sub(1); }

void setInterruptHook(InterruptHook h) {
    hooks[0].owner.store(0);
    if (h == nullptr) return;
    hooks[0].hook.store(h);
    hooks[0].owner.store(getpid());
}

bool addInterruptHook(InterruptHook h) {
    const pid_t self = getpid();
    for (int i = 1; i < hookSlots; ++i) {
        if (hooks[i].owner.load() == self && hooks[i].hook.load() == h) return true;
    }
    for (int i = 1; i < hookSlots; ++i) {
        if (hooks[i].owner.load() == self) continue;
        hooks[i].hook.store(h);
        hooks[i].owner.store(self);
        return true;
    }
    return false;
}

void removeInterruptHook(InterruptHook h) {
    const pid_t self = getpid();
    for (int i = 1; i < hookSlots; ++i) {
        if (hooks[i].owner.load() == self && hooks[i].hook.load() == h) hooks[i].owner.store(0);
    }
}

}  // namespace common
