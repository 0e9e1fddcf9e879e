#include "voice/own_files.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "common/interrupt.h"

namespace voice {

namespace {

bool same(const struct stat& info, const FileIdentity& identity) {
    return identity.known && info.st_dev == identity.device && info.st_ino == identity.inode;
}

FileIdentity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino, true}; }

}  // namespace

InputOpen openInput(const char* name, std::FILE*& file, FileIdentity& identity) {
    file = nullptr;
    // Not blocking: a FIFO at the name would otherwise wait here for a writer.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return InputOpen::CannotOpen;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return InputOpen::NotRegular;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return InputOpen::CannotOpen;
    }
    identity = identityOf(info);
    return InputOpen::Opened;
}

bool identityOf(const char* name, FileIdentity& identity) {
    struct stat info;
    if (stat(name, &info) != 0) return false;
    identity = identityOf(info);
    return true;
}

bool reachesFile(const char* name, const FileIdentity& identity) {
    struct stat info;
    if (lstat(name, &info) == 0 && same(info, identity)) return true;
    return stat(name, &info) == 0 && same(info, identity);
}

bool isRegularOrMissing(const char* name) {
    struct stat info;
    if (stat(name, &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

std::FILE* createOwnFile(const char* name, int& cleanup) {
    cleanup = -1;
    // A folder at the name stays, and says so.
    if (unlink(name) != 0 && errno != ENOENT) return nullptr;
    common::CreatedFile created;
    if (!common::createExclusive(AT_FDCWD, name, created, true)) return nullptr;
    std::FILE* file = fdopen(created.fd, "w+b");
    if (file == nullptr) {
        const int saved = errno;
        close(created.fd);
        unlink(name);
        common::dropCleanup(created.cleanup);
        errno = saved;
        return nullptr;
    }
    cleanup = created.cleanup;
    return file;
}

LockResult takeLock(const char* name, int& fd) {
    fd = -1;
    // A run that ends removes the lock file while it still holds the lock. One
    // that opened that file just before may then get the lock of a file that has
    // no name any more, while a third run makes a new file and locks that: so the
    // lock counts only once the name is seen to reach the locked file, and
    // otherwise it is taken again on whatever the name holds now.
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat standing;
        if (lstat(name, &standing) == 0 && !S_ISREG(standing.st_mode)) {
            if (S_ISDIR(standing.st_mode)) {
                errno = EISDIR;
                return LockResult::Failed;
            }
            // A link, a FIFO or a device planted at the name: never opened, replaced.
            if (unlink(name) != 0 && errno != ENOENT) return LockResult::Failed;
        }
        const int opened = open(name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (opened < 0) {
            if (errno == ELOOP || errno == ENXIO) continue;  // planted just now: look again
            return LockResult::Failed;
        }
        struct stat info;
        if (fstat(opened, &info) != 0) {
            const int saved = errno;
            close(opened);
            errno = saved;
            return LockResult::Failed;
        }
        if (!S_ISREG(info.st_mode)) {
            close(opened);
            continue;
        }
        if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
            const int saved = errno;
            close(opened);
            errno = saved;
            return saved == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
        }
        struct stat named;
        if (lstat(name, &named) == 0 && same(named, identityOf(info))) {
            fd = opened;
            return LockResult::Taken;
        }
        close(opened);
    }
    errno = EAGAIN;
    return LockResult::Failed;
}

void releaseLock(const char* name, int& fd) {
    if (fd < 0) return;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(name, &named) == 0 && same(named, identityOf(held))) unlink(name);
    close(fd);
    fd = -1;
}

bool sameFile(const char* a, const char* b) {
    FileIdentity first, second;
    return identityOf(a, first) && identityOf(b, second) && first.device == second.device &&
           first.inode == second.inode;
}

}  // namespace voice
