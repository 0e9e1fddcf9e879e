#pragma once
// What a run leaves when it is interrupted. SIGINT, SIGTERM, SIGHUP and SIGPIPE (the
// reader of its output gone, as in `tool | head`) stop the child
// processes the run started (and wait for them), remove the files and folders it has
// under way, flush what it printed, and end the process by the same signal with its
// default action, so a shell sees 130, 143 or 129 and nothing is left behind.
//
// The handler does only async-signal-safe work on tables filled beforehand: kill,
// waitpid, unlinkat, then raise. Standard output is flushed only when the program is
// not inside one of its own prints (see StdoutSection), so the handler never touches
// a stream that is half-way through an update.
//
// Every entry of the tables belongs to the process that made it. A process forked
// from one with entries starts with none of its own: the handler of a worker never
// removes its parent's files nor signals its parent's other children, and the worker
// can fill the tables afresh.
#include <signal.h>
#include <sys/types.h>

namespace common {

// The signals that end a run with the clean-up: the handler is installed for these,
// BlockInterrupts holds them, and a child start holds them until the child is
// registered, then lets them through in the child.
inline constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The interrupt signals as a set.
sigset_t interruptSignalSet();

// Installs the handlers, and ignores SIGXFSZ: a file-size limit (ulimit -f) then makes
// the write that passes it fail with EFBIG ("File too large"), which every writer
// reports and cleans up after as any other failed write, where the signal would kill
// the process with its temporaries left. Safe to call more than once.
void installInterruptCleanup();

// The signals a program started by exec (common/child.h) must get back with their
// default action: SIGXFSZ where this process ignores it only because of
// installInterruptCleanup. (An exec resets caught signals anyway, and a signal the
// caller had already chosen to ignore stays ignored for the child too, as nohup means.)
sigset_t signalsToDefaultInChildren();

// A file (or, with isFolder, an empty folder) to remove on a signal: `name` relative
// to the open folder `dirFd` (AT_FDCWD for the current one); the name is copied.
// Returns a handle for dropCleanup, or -1 when the table is full or the name too long
// (the file is then simply not removed on a signal).
// Folders are removed after every file, in the reverse order of registration, so a
// work folder registered before the files made inside it ends up empty first.
int addCleanup(int dirFd, const char* name, bool isFolder = false);

// How many files and folders, and how many children, can be registered at once.
inline constexpr int maxCleanups = 1024;
inline constexpr int maxChildren = 256;

// The entry is no longer the run's to remove (renamed into place, or removed).
// A handle of -1 is ignored.
void dropCleanup(int handle);

// A child process to stop on a signal: it is sent SIGTERM, and SIGKILL if it has not
// ended within childGraceSeconds, and waited for.
// Returns a handle for waitChild, or -1 when the table is full.
int addChild(pid_t pid);

// How long a child that ignores SIGTERM is given before it is sent SIGKILL.
inline constexpr int childGraceSeconds = 2;

// Waits for a child registered with addChild and gives its wait status. The child
// stays registered until it has ended, and its process id is given up only after
// that, so the handler never signals a process id that was handed out again.
// Returns false (errno set) when waiting failed.
bool waitChild(int handle, pid_t pid, int& waitStatus);

// Marks the program's own use of standard output: while one is alive, the handler
// leaves the stream alone. Cheap (a store each way); nest freely.
class StdoutSection {
public:
    StdoutSection();
    ~StdoutSection();
    StdoutSection(const StdoutSection&) = delete;
    StdoutSection& operator=(const StdoutSection&) = delete;
};

// Holds the interrupt signals back while alive; one that arrives meanwhile is handled
// as the object goes. For the few steps that must not be split by the handler:
// creating a temporary and registering it for removal, so an interrupt between the
// two cannot leave it behind (registering first would be no better: a create that
// fails because the name is taken would leave someone else's file registered for
// removal). Holds nest: an inner one leaves the signals held.
class BlockInterrupts {
public:
    BlockInterrupts();
    ~BlockInterrupts();
    BlockInterrupts(const BlockInterrupts&) = delete;
    BlockInterrupts& operator=(const BlockInterrupts&) = delete;

private:
    sigset_t old_;
};

// Whether a BlockInterrupts of this thread is alive: for the steps that rely on a hold
// their caller took (common::createExclusiveHeld) to check it cheaply.
bool interruptsHeld();

// Does what the handler does before it ends the process (hooks, given SIGTERM; the
// children stopped; the registered files and folders removed; standard output flushed
// outside the program's own prints), for a program that must end at once for another
// reason (common/out_of_memory.h). Async-signal-safe.
void cleanUpBeforeExit();

// Work a program must do itself when interrupted; called first in the handler, before
// the clean-up above, with the signal. It must be async-signal-safe. Like the
// tables, hooks are their process's own: a forked child starts without any.
using InterruptHook = void (*)(int signal);

// The program's own hook, at most one; nullptr removes it.
void setInterruptHook(InterruptHook hook);

// Hooks of shared parts (the progress line), beside the program's: up to
// maxInterruptHooks, called in the order added. Adding one that is there already
// changes nothing; false when the table is full.
inline constexpr int maxInterruptHooks = 4;
bool addInterruptHook(InterruptHook hook);
void removeInterruptHook(InterruptHook hook);

}  // namespace common
