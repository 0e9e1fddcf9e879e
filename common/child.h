#pragma once
// Child processes, started in one place. Each start holds the interrupt signals back
// until the child is registered with the interrupt clean-up (common/interrupt.h), so
// an interrupt never leaves one running, and lets them through in the child, so a
// Ctrl-C or the clean-up's SIGTERM reaches it at once.
#include <span>
#include <string>

#include <sys/types.h>

namespace common {

// One started child.
struct ChildProcess {
    pid_t pid = -1;    // -1: not running (never started, or waited for)
    int handle = -1;   // its entry in the interrupt clean-up's table of children
};

// fork() for a worker that runs this program's own code. Returns -1 (errno set) when
// no child could be started (or registered: EAGAIN), 0 in the child, and the child's
// process id in the parent, with `child` filled in.
//
// Both standard streams are flushed first, so nothing buffered is written twice. In
// the child the interrupt signals are let through whatever the caller held, and the
// clean-up starts with tables and hooks of its own (none of the parent's files are its
// to remove, none of its parent's children its to stop). The child dies with its
// parent: SIGTERM (SIGKILL where SIGTERM is ignored) once the parent ends, however it
// ends, and a child whose parent ended before that was set up exits at once with
// status 1. The child ends with _exit, never by returning into the caller's loop.
pid_t forkChild(ChildProcess& child);

// How a spawnChild went.
struct SpawnResult {
    enum class Failure {
        None,      // started
        NotFound,  // no program of that name on the search path (or at that path)
        Folder,    // the folder to run it in cannot be entered; `error` says why
        Start,     // the program was found but could not be started; `error` says why
    };
    Failure failure = Failure::None;
    int error = 0;  // errno of the failure

    bool started() const { return failure == Failure::None; }
};

// Starts the program words[0], looked up on the search path, with `words` as its
// arguments, directly (no command interpreter in between, so its end is its own and a
// signal to it reaches it). With a `folder`, the program runs there (nullptr: this
// process's current folder); `outputFd` and `errorFd` become its standard output and
// error (-1: this process's own), and `inputFd` its standard input (-1: this process's
// own). The child starts with no signal held back and with
// SIGXFSZ at its default action again (see signalsToDefaultInChildren); it stays in
// this process's group, so a terminal's Ctrl-C reaches it too.
SpawnResult spawnChild(std::span<const std::string> words, const char* folder, int outputFd, int errorFd,
                       ChildProcess& child, int inputFd = -1);

// Whether spawnChild could find the program `name` on the search path (also true where
// PATH has relative entries, which only the start itself can search).
bool onSearchPath(const std::string& name);

// Waits for a started child to end and gives its wait status; the child is then
// given up. False (errno set) when waiting failed, or ECHILD for a child not running.
bool waitChild(ChildProcess& child, int& waitStatus);

// Waits for a started child to end for at most `milliseconds`: true with its wait
// status once it ended (the child is then given up, as by waitChild), false while it
// still runs at the deadline (or waiting failed, errno set), for stopChild to end it.
bool waitChildFor(ChildProcess& child, long long milliseconds, int& waitStatus);

// Asks a running child to end (SIGTERM), gives it childGraceSeconds, then sends
// SIGKILL, and waits for it. `waitStatus` (where given) gets its wait status. Does
// nothing for a child not running.
void stopChild(ChildProcess& child, int* waitStatus = nullptr);

// The processors this process may run on (its CPU affinity, as taskset or a container
// sets it), at least 1. Every program sizes its parallel work by this one count.
unsigned processorCount();

}  // namespace common
