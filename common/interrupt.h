#pragma once
// What a run leaves when it is interrupted. SIGINT, SIGTERM and SIGHUP stop the child
// processes the run started (and wait for them), remove the files and folders it has
// under way, flush what it printed, and end the process by the same signal with its
// default action, so a shell sees 130, 143 or 129 and nothing is left behind.
//
// The handler does only async-signal-safe work on tables filled beforehand: kill,
// waitpid, unlinkat, then raise. Standard output is flushed only when the program is
// not inside one of its own prints (see StdoutSection), so the handler never touches
// a stream that is half-way through an update.
#include <signal.h>
#include <sys/types.h>

namespace common {

// Installs the handlers. Safe to call more than once.
void installInterruptCleanup();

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

// A child process to stop on a signal: it is sent SIGTERM and waited for.
// Returns a handle for waitChild, or -1 when the table is full.
int addChild(pid_t pid);

// Waits for a child registered with addChild and gives its wait status. The child
// stays registered until it has ended, and its process id is given up only after
// that, so the handler never signals a process id that was handed out again.
// Returns false (errno set) when waiting failed.
bool waitChild(int handle, pid_t pid, int& waitStatus);

// Waits for whichever child of the process ends first, as waitChild does for one, and
// gives its process id and wait status; a registered child is given up. Returns false
// (errno set, ECHILD when there is none left) when waiting failed.
bool waitAnyChild(pid_t& pid, int& waitStatus);

// Marks the program's own use of standard output: while one is alive, the handler
// leaves the stream alone. Cheap (a store each way); nest freely.
class StdoutSection {
public:
    StdoutSection();
    ~StdoutSection();
    StdoutSection(const StdoutSection&) = delete;
    StdoutSection& operator=(const StdoutSection&) = delete;
};

// Holds SIGINT, SIGTERM and SIGHUP back while alive; one that arrives meanwhile is
// handled as the object goes. For the few steps that must not be split by the
// handler: creating a temporary and registering it for removal, so an interrupt
// between the two cannot leave it behind (registering first would be no better: a
// create that fails because the name is taken would leave someone else's file
// registered for removal).
class BlockInterrupts {
public:
    BlockInterrupts();
    ~BlockInterrupts();
    BlockInterrupts(const BlockInterrupts&) = delete;
    BlockInterrupts& operator=(const BlockInterrupts&) = delete;

private:
    sigset_t old_;
};

// Work a program must do itself when interrupted; called first in the handler, before
// the clean-up above, with the signal. It must be async-signal-safe.
using InterruptHook = void (*)(int signal);

// At most one hook; nullptr removes it.
void setInterruptHook(InterruptHook hook);

}  // namespace common
