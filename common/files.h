#pragma once
// Making files and folders that a run may leave half-made, and writing to them. Every
// create goes through here: exclusive (never opening what stands at the name, never
// through a symbolic link) and registered for removal on an interrupt in one step, with
// the interrupt signals held between the two (common/interrupt.h), so an interrupt can
// neither leave a file behind nor find one made but not yet registered.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <sys/types.h>

namespace common {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
// False with errno set (ENOSPC on a full disk, EFBIG past a file-size limit); a write
// that makes no progress gives EIO.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);

// The same for a text: async-signal-safe, for the lines a handler must print.
bool writeAll(int fd, const char* text);

// A file made by createExclusive.
struct CreatedFile {
    int fd = -1;       // open for writing (and reading, where asked)
    int cleanup = -1;  // its entry in the interrupt clean-up: dropCleanup(cleanup) once
                       // the file is the run's to keep, or once it has been removed
};

// Creates the file `name` in the open folder `dirFd` (AT_FDCWD: the current one),
// 0666 less the umask, and registers it for removal on an interrupt. False with errno
// set, and nothing made or registered: EEXIST where anything stands at the name (a
// link included), ENOBUFS where the clean-up table is full.
bool createExclusive(int dirFd, const char* name, CreatedFile& created, bool readable = false);

// The same for a caller that holds the interrupt signals already (a BlockInterrupts
// alive over a batch of quick creates and writes), which saves the two changes of the
// signal mask a create otherwise costs. A signal that arrives is handled when the
// caller lets go, by which time the file is registered.
bool createExclusiveHeld(int dirFd, const char* name, CreatedFile& created, bool readable = false);

// A folder made by createWorkFolder.
struct CreatedFolder {
    std::string name;  // relative to the folder it was made in
    int cleanup = -1;  // its entry in the interrupt clean-up (removed once empty)
};

// Makes a new folder of a name no one else has, `prefix` and six letters or digits
// (e.g. "voxpack-k3fz9a"), in the open folder `dirFd`, 0700, and registers it for
// removal on an interrupt. Files made in it later must be registered too: the clean-up
// removes folders after files, and only empty ones. False with errno set.
bool createWorkFolder(int dirFd, const char* prefix, CreatedFolder& folder);

// Fills `out` with `count` lower-case letters and digits, different at every call in practice
// (the process id, the time and a counter): for names of temporaries, which are then
// created exclusively, so a name taken anyway only costs another try.
void pickUniqueLetters(char* out, std::size_t count);

}  // namespace common
