#include "common/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "common/interrupt.h"

namespace common {
namespace {

bool unnamedAllowed = true;  // see AtomicFile::allowUnnamedFiles

// Unnamed files are given their name through /proc/self/fd; without /proc they could
// not be linked in, so they are not used.
bool canLinkUnnamed() {
    static const bool available = access("/proc/self/fd", X_OK) == 0;
    return available && unnamedAllowed;
}

// Gives the unnamed file `fd` the name `name` in `dirFd`. Linking the descriptor
// itself needs a privilege most users lack; through /proc/self/fd it needs none but
// costs a path lookup, so the first is tried until it is refused once.
int linkUnnamed(int fd, int dirFd, const char* name) {
    static bool directRefused = false;
    if (!directRefused) {
        if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM) return -1;
        directRefused = true;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, dirFd, name, AT_SYMLINK_FOLLOW);
}

// The length of `name`'s folder part, its last "/" included (0 for none).
std::size_t folderLength(const char* name) {
    const char* slash = std::strrchr(name, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - name + 1);
}

// An unnamed file in the folder `name` lies in, or -1 with errno set.
int openUnnamedIn(int dirFd, const char* name) {
    char folder[4096];
    const std::size_t n = folderLength(name);
    if (n == 0 || n >= sizeof folder) {
        std::memcpy(folder, ".", 2);
        if (n != 0) {
            errno = ENAMETOOLONG;
            return -1;
        }
    } else {
        std::memcpy(folder, name, n);
        folder[n] = '\0';
    }
    return openat(dirFd, folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// A fresh hidden name beside `name`: its folder part, ".~" and ten letters or digits.
// The last component is short whatever the target's is, so it fits wherever the
// target's folder does.
void pickHiddenName(const char* name, char* out, std::size_t size) {
    char suffix[11];
    pickUniqueLetters(suffix, 10);
    suffix[10] = '\0';
    std::snprintf(out, size, "%.*s.~%s", static_cast<int>(folderLength(name)), name, suffix);
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(int dirFd, const char* name) {
    discard();
    const std::size_t length = std::strlen(name);
    if (length == 0 || length >= sizeof name_) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return false;
    }
    std::memcpy(name_, name, length + 1);
    dirFd_ = dirFd;

    // The file needs no name until it is complete: no other process can reach it
    // while it is written, and an interrupted or killed run leaves nothing at all (the
    // system removes it). Over an older file it gets a hidden name only at commit,
    // which is renamed over the older one at once.
    // A name that cannot even be looked up (too long, a file as a folder part, no
    // search permission) cannot be created either: fail now, not at commit.
    struct stat existing;
    const bool nothingThere = fstatat(dirFd, name, &existing, AT_SYMLINK_NOFOLLOW) != 0;
    if (nothingThere && errno != ENOENT) return false;
    replacing_ = !nothingThere;
    if (canLinkUnnamed()) {
        fd_ = openUnnamedIn(dirFd, name_);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        // EOPNOTSUPP, EISDIR or EINVAL: a file system without unnamed files.
    }
    return openHidden();
}

bool AtomicFile::openUnnamed(int dirFd, const char* name) {
    discard();
    const std::size_t length = std::strlen(name);
    if (length == 0 || length >= sizeof name_ || !canLinkUnnamed()) return open(dirFd, name);
    std::memcpy(name_, name, length + 1);
    dirFd_ = dirFd;
    replacing_ = false;  // not known: commitIfFree finds out
    fd_ = openUnnamedIn(dirFd, name_);
    if (fd_ >= 0) {
        unnamed_ = true;
        return true;
    }
    return open(dirFd, name);
}

bool AtomicFile::commitIfFree() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (unnamed_) {
        if (linkUnnamed(fd_, dirFd_, name_) != 0) {
            if (errno != EEXIST) discard();
            return false;
        }
        unnamed_ = false;
        return closeNamed();
    }
    // A hidden temporary: a second name, then the temporary's removed; linkat never
    // replaces what stands at the name.
    if (linkat(dirFd_, temp_, dirFd_, name_, 0) != 0) {
        if (errno != EEXIST) discard();
        return false;
    }
    unlinkat(dirFd_, temp_, 0);
    dropCleanup(cleanup_);
    cleanup_ = -1;
    temp_[0] = '\0';
    return closeNamed();
}

// Closes a file that already has its name; a failed close takes the name back, as
// part of the data may not have reached the file.
bool AtomicFile::closeNamed() {
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) {
        const int savedErrno = errno;
        unlinkat(dirFd_, name_, 0);
        errno = savedErrno;
        return false;
    }
    return true;
}

bool AtomicFile::openHidden() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        pickHiddenName(name_, temp_, sizeof temp_);
        // Exclusive and not through links: no file that exists is ever opened.
        CreatedFile created;
        if (createExclusive(dirFd_, temp_, created, true)) {
            fd_ = created.fd;
            cleanup_ = created.cleanup;
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST) break;
    }
    temp_[0] = '\0';
    return false;
}

bool AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return writeAll(fd_, bytes);
}

bool AtomicFile::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (unnamed_) {
        // Where nothing stood at the name, the data is linked in under it at once.
        if (!replacing_) {
            if (commitIfFree()) return true;
            if (errno != EEXIST) return false;  // discarded
        }
        // An older file: link the data in under a hidden name and rename that over it,
        // so the name always holds one whole file. The hidden name is registered for
        // removal for the moment it stands.
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            pickHiddenName(name_, temp_, sizeof temp_);
            const BlockInterrupts held;
            linked = linkUnnamed(fd_, dirFd_, temp_) == 0;
            if (linked) cleanup_ = addCleanup(dirFd_, temp_);
            if (!linked && errno != EEXIST) break;
        }
        if (!linked) {
            temp_[0] = '\0';
            discard();
            return false;
        }
        unnamed_ = false;
    }
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0 || renameat(dirFd_, temp_, dirFd_, name_) != 0) {
        discard();  // keeps errno
        return false;
    }
    dropCleanup(cleanup_);
    cleanup_ = -1;
    temp_[0] = '\0';
    return true;
}

void AtomicFile::allowUnnamedFiles(bool allowed) { unnamedAllowed = allowed; }

void AtomicFile::discard() {
    const int savedErrno = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (temp_[0] != '\0') unlinkat(dirFd_, temp_, 0);
    dropCleanup(cleanup_);
    cleanup_ = -1;
    temp_[0] = '\0';
    unnamed_ = false;
    errno = savedErrno;
}

}  // namespace common
