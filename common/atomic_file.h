#pragma once
// A file that appears under its name only once it is complete. The bytes go to a
// file no other process can reach: an unnamed file in the target's folder (O_TMPFILE).
// At commit it is linked in under the name where nothing stands there; over an older
// file it is linked under a hidden name beside it (".~" and ten letters) and that is
// renamed over the older file at once. Only where the file system has no unnamed
// files is the hidden temporary made at the start and written under its name. A run
// that fails, is interrupted or is killed part-way therefore never leaves a short
// file under the name, and a file that stood there before stays as it was.
//
// Durability: the file is not forced to disk before it gets its name. The rename (or
// link) already keeps a failed or killed run from leaving a short file; a crash of the
// whole machine may lose a file written just before it, as with gzip, tar and cp.
//
// One writer at a time per name; what stands at the name (a link, a folder) is the
// caller's to check first: commit() replaces any file that is not a folder.
#include <cstddef>
#include <cstdint>
#include <span>

#include <sys/types.h>

#include "common/files.h"  // writeAll

namespace common {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();  // discards a file that was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts the file `name` in the open folder `dirFd` (AT_FDCWD: the current one),
    // with 0666 less the umask, as a plain create would give. The file is open for
    // reading and writing, so that it can be mapped. False with errno set.
    // A hidden temporary is registered for removal on an interrupt (common/interrupt.h).
    bool open(int dirFd, const char* name);

    // As open(), but without looking at the name first: where the file system has
    // unnamed files, what stands at the name is found only at the end, by
    // commitIfFree(). Saves a lookup per file where most names are new.
    bool openUnnamed(int dirFd, const char* name);

    // The descriptor of the file being written, for callers that size it or map it.
    int fd() const { return fd_; }

    // Writes all of `bytes` at the end of what was written, retrying short writes.
    // False with errno set (ENOSPC on a full disk).
    bool write(std::span<const std::uint8_t> bytes);

    // Closes the file and gives it its name, replacing what stood there.
    // False with errno set; the file is then discarded.
    bool commit();

    // Gives the file its name where nothing stands there yet, and closes it. False
    // with errno EEXIST when something does: the file stays open, to be committed
    // over it or discarded, as the caller decides after looking at it. Any other
    // errno: the file is discarded.
    bool commitIfFree();

    // Closes and removes the file being written; the name is left as it was.
    void discard();

    // For tests: with false, files are made as on a file system without unnamed
    // files (a hidden temporary from the start).
    static void allowUnnamedFiles(bool allowed);

private:
    bool openHidden();
    bool closeNamed();

    int fd_ = -1;
    int dirFd_ = -1;
    bool unnamed_ = false;  // O_TMPFILE: no name on disk until commit()
    bool replacing_ = false;  // a file stood at the name at open()
    int cleanup_ = -1;      // the interrupt table's entry for the hidden temporary
    char name_[4096] = {};  // as given: may hold folders
    char temp_[4096 + 16] = {};  // the hidden temporary: name_'s folder part, ".~", ten letters
};

}  // namespace common
