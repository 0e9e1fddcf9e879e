/*
 * Writes output at explicit offsets, because the stretches arrive from the file's end towards its
 * start. The first failure in open() or put() stays in errno_, makes later puts return false, and
 * becomes text in commit(). Unless commit() succeeds, the file is discarded.
 */
#include "decrunch/output_file.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace decrunch {

OutputFile::~OutputFile() { discard(); }

void OutputFile::open(int dirFd, const char* name, std::uint64_t size) {
    // Also clears errno_, so an earlier file's failure cannot block this one.
    discard();
    size_ = size;
    if (!file_.open(dirFd, name)) errno_ = errno;
}

bool OutputFile::put(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (errno_ != 0) return false;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = pwrite(file_.fd(), p, left, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno; storing a stale 0 would hide the failure.
            errno_ = n == 0 ? EIO : errno;  // ENOSPC, EFBIG (a file-size limit), EDQUOT
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        // After a short write of 1000 of 4096 bytes at offset 100, the remaining 3096 go to 1100.
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool OutputFile::commit(const char*& error) {
    if (errno_ != 0) {
        // The text is fetched first, since discard() zeroes errno_.
        error = std::strerror(errno_);
        discard();
        return false;
    }
    // Only a hidden temporary has a name another process could reach it by; a
    // truncation there would leave zeros where the output was written.
    struct stat st {};
    if (fstat(file_.fd(), &st) != 0) {
        error = std::strerror(errno);
        discard();
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) != size_) {
        error = "file changed size while being written";
        discard();
        return false;
    }
    if (!file_.commit()) {
        error = std::strerror(errno);
        discard();
        return false;
    }
    return true;
}

void OutputFile::discard() {
    // Cleanup may change errno, so the caller's value is put back.
    const int savedErrno = errno;
    file_.discard();
    errno_ = 0;
    size_ = 0;
    errno = savedErrno;
}

}  // namespace decrunch
