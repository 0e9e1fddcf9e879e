#pragma once
// How voxpack touches the file system: inputs that must be plain files, its own
// files made so that nothing standing at their names is written through, and
// the locks that keep one run per set of files.
#include <cstdio>
#include <string>

#include <sys/types.h>

namespace voice {

// A file's identity, whichever name reaches it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

enum class InputOpen { Opened, CannotOpen, NotRegular };

// Opens `name` for binary reading, never blocking on a FIFO or a device, and
// only if it is a regular file. `identity` is the opened file's.
InputOpen openInput(const char* name, std::FILE*& file, FileIdentity& identity);

// The identity of the file `name` reaches, following links; false when none.
bool identityOf(const char* name, FileIdentity& identity);

// Whether `name` reaches the file `identity`: as the name itself (a hard link)
// or through a symbolic link.
bool reachesFile(const char* name, const FileIdentity& identity);

// Whether `name` is a regular file, following links; a name with nothing behind
// it counts as none.
bool isRegularOrMissing(const char* name);

// Creates `name` for reading and writing as a new file: whatever stands at the name
// (a symbolic link, an earlier file, a link to someone else's file) is removed
// first, never opened, and the file is created exclusively without following
// links, so a link planted in between makes it fail instead of being written
// through. It is registered for removal on an interrupt in the same step;
// `cleanup` is its entry there. Null on failure (errno set), nothing made.
std::FILE* createOwnFile(const char* name, int& cleanup);

// The lock file of a folder: at most one run at a time holds the lock of a
// folder it writes in. The lock is an flock, which dies with its process, so a
// crash never leaves a folder locked; the file itself is removed by the run
// that holds it when it ends.
inline constexpr char lockName[] = "voxpack.lock";

enum class LockResult { Taken, Busy, Failed };

// Takes the lock file `name` without waiting. `fd` is the held lock. What
// stands at the name and is no plain file (a link, a FIFO) is replaced, as at
// every other fixed name; a folder there fails with EISDIR. Failed: errno says why.
LockResult takeLock(const char* name, int& fd);

// Removes the lock file `name`, if it still reaches the locked file, and lets
// the lock go. `fd` becomes -1.
void releaseLock(const char* name, int& fd);

// Whether two names reach the same folder (or file).
bool sameFile(const char* a, const char* b);

}  // namespace voice
