#include "common/interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace common {
namespace {

// A slot is filled while `live` is clear and published by setting it; the handler
// reads only live slots. Lock-free atomics of int are plain stores on every target
// we build for, and safe to read from a signal handler.
// Every field starts as zero bytes and the tables are constinit, so they need no
// start-up code: a slot's pages are touched only when a clean-up is added there. (A
// non-zero default, or a field left without one, had each program write every slot of
// the 4 MiB table before main.) addCleanup sets dirFd.
struct CleanupSlot {
    std::atomic<int> live{0};
    int dirFd = 0;
    bool isFolder = false;
    char name[4096] = {};
};

struct ChildSlot {
    std::atomic<pid_t> pid{0};  // 0: free
};

constexpr int cleanupSlots = maxCleanups;
constexpr int childSlots = maxChildren;

constinit CleanupSlot cleanups[cleanupSlots];
constinit ChildSlot children[childSlots];
std::atomic<int> stdoutDepth{0};
std::atomic<InterruptHook> hook{nullptr};
std::atomic<bool> installed{false};

constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onInterrupt(int signal) {
    const int savedErrno = errno;
    if (InterruptHook h = hook.load()) h(signal);

    for (ChildSlot& child : children) {
        if (const pid_t pid = child.pid.load(); pid > 0) kill(pid, SIGTERM);
    }
    for (ChildSlot& child : children) {
        if (const pid_t pid = child.pid.load(); pid > 0) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // Files first, newest first; then folders, newest first.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = cleanupSlots - 1; i >= 0; --i) {
            CleanupSlot& slot = cleanups[i];
            if (slot.live.load() == 0 || slot.isFolder != (pass == 1)) continue;
            unlinkat(slot.dirFd, slot.name, slot.isFolder ? AT_REMOVEDIR : 0);
        }
    }
    // Not inside one of the program's prints: the stream is in a consistent state, and
    // nothing else in this single-threaded program can be using it.
    if (stdoutDepth.load() == 0) std::fflush(stdout);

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

void installInterruptCleanup() {
    if (installed.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // While one signal is being handled, the others wait: the clean-up runs once.
    sigemptyset(&action.sa_mask);
    for (int s : handledSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = 0;  // no SA_RESTART: a long blocking call returns, and the loop sees it
    for (int s : handledSignals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

int addCleanup(int dirFd, const char* name, bool isFolder) {
    const std::size_t length = std::strlen(name);
    if (length >= sizeof cleanups[0].name) return -1;
    for (int i = 0; i < cleanupSlots; ++i) {
        CleanupSlot& slot = cleanups[i];
        if (slot.live.load() != 0) continue;
        slot.dirFd = dirFd;
        slot.isFolder = isFolder;
        std::memcpy(slot.name, name, length + 1);
        slot.live.store(1);
        return i;
    }
    return -1;
}

void dropCleanup(int handle) {
    if (handle >= 0 && handle < cleanupSlots) cleanups[handle].live.store(0);
}

int addChild(pid_t pid) {
    for (int i = 0; i < childSlots; ++i) {
        pid_t expected = 0;
        if (children[i].pid.compare_exchange_strong(expected, pid)) return i;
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
    if (handle >= 0 && handle < childSlots) children[handle].pid.store(0);
    while (waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool waitAnyChild(pid_t& pid, int& waitStatus) {
    siginfo_t info{};
    while (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return false;
    }
    pid = info.si_pid;
    for (ChildSlot& child : children) {
        pid_t expected = pid;
        if (child.pid.compare_exchange_strong(expected, 0)) break;
    }
    while (waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

BlockInterrupts::BlockInterrupts() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : handledSignals) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &old_);
}

BlockInterrupts::~BlockInterrupts() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

StdoutSection::StdoutSection() { stdoutDepth.fetch_add(1); }
StdoutSection::~StdoutSection() { stdoutDepth.fetch_sub(1); }

void setInterruptHook(InterruptHook h) { hook.store(h); }

}  // namespace common
