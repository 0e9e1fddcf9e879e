/*
 * Writes bytes out in full and makes files and folders that an interrupt can still remove. Both
 * creating paths make the entry first and pass it to addCleanup second, with the interrupt signals
 * held across the two steps. If no clean-up slot is to be had, the new entry is removed again and
 * the call fails. Folder names come from pickUniqueLetters, and mkdirat itself decides whether a
 * name is free.
 */
#include "common/files.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/interrupt.h"

namespace common {

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is given here for the caller to report.
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const char* text) {
    return writeAll(fd, {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)});
}

bool createExclusive(int dirFd, const char* name, CreatedFile& created, bool readable) {
    const BlockInterrupts held;
    return createExclusiveHeld(dirFd, name, created, readable);
}

bool createExclusiveHeld(int dirFd, const char* name, CreatedFile& created, bool readable) {
    // Between the create and the registration no signal may land.
    assert(interruptsHeld());
    created = CreatedFile{};
    const int access = readable ? O_RDWR : O_WRONLY;
    const int fd = openat(dirFd, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const int cleanup = addCleanup(dirFd, name);
    if (cleanup < 0) {
        // Not to be removed on an interrupt: not to be made at all.
        close(fd);
        // errno is set last, as close and unlinkat may change it.
        unlinkat(dirFd, name, 0);
        errno = ENOBUFS;
        return false;
    }
    created = {fd, cleanup};
    return true;
}

bool createWorkFolder(int dirFd, const char* prefix, CreatedFolder& folder) {
    folder = CreatedFolder{};
    const std::size_t prefixLength = std::strlen(prefix);
    char name[4096];  // as long as a path can be
    // The 7 is six letters plus the terminating zero.
    if (prefixLength + 7 > sizeof name) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(name, prefix, prefixLength);
    for (int attempt = 0; attempt < 100; ++attempt) {
        pickUniqueLetters(name + prefixLength, 6);
        name[prefixLength + 6] = '\0';
        // Scoped to one try: a taken name lets the signals through before the next.
        const BlockInterrupts held;
        if (mkdirat(dirFd, name, 0700) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const int cleanup = addCleanup(dirFd, name, true);
        if (cleanup < 0) {
            unlinkat(dirFd, name, AT_REMOVEDIR);
            errno = ENOBUFS;
            return false;
        }
        folder.name = name;
        folder.cleanup = cleanup;
        return true;
    }
    errno = EEXIST;
    return false;
}

void pickUniqueLetters(char* out, std::size_t count) {
    static std::uint64_t counter = 0;
    // Lower case only: names stay distinct on a file system that ignores case.
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // sizeof counts the terminating zero, so the base is 36.
    constexpr std::uint64_t base = sizeof letters - 1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = (std::uint64_t{static_cast<std::uint32_t>(getpid())} << 32) ^
                        static_cast<std::uint64_t>(now.tv_nsec) ^ (++counter * 0x9E3779B97F4A7C15u);
    for (std::size_t i = 0; i < count; ++i) {
        // Ten letters use up a factor of 36^10, leaving mix at most 5045, so it is refilled before
        // letters 10, 20 and so on; a six-letter name never gets here.
        if (i > 0 && i % 10 == 0) mix = (mix + i) * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(now.tv_nsec);  // 36^10 < 2^64
        // Takes base-36 digits, lowest first: a mix of 75 gives 'd' (75 % 36 = 3), then 'c' (75 /
        // 36 = 2).
        out[i] = letters[mix % base];
        mix /= base;
    }
}

}  // namespace common
