#include "macdata/member_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"

namespace macdata {

namespace {

// Errors that say the kernel cannot copy between these two files (another file
// system, one without the call, a sandbox that forbids it), not that the copy
// itself went wrong; the buffer then does the work.
bool copyRangeUnavailable(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == EPERM;
}

// The most copy_file_range is asked for at once, so an interrupt is seen between calls.
constexpr std::size_t copyRangeStep = std::size_t{64} << 20;

}  // namespace

bool isSafeMemberName(const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    if (std::strpbrk(name, "/\\") != nullptr) return false;
    // "c:name" is a file on a drive of its own, wherever the output folder is.
    const bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
    if (letter && name[1] == ':') return false;
    return true;
}

MemberCopier::MemberCopier(int dataFd, const CopySettings& settings) : dataFd_(dataFd), settings_(settings) {
    if (settings_.bufferSize == 0) settings_.bufferSize = 1;
    struct stat in;
    if (fstat(dataFd_, &in) == 0) {
        haveIdentity_ = true;
        dataDev_ = in.st_dev;
        dataIno_ = in.st_ino;
    }
}

MemberResult MemberCopier::write(std::uint64_t offset, std::uint32_t length, int dirFd, const char* name) {
    // What already stands at the name decides whether it may be replaced: never
    // the data file itself (a member named like it, or a hard link to it), whose
    // loss would destroy the input still being read; never a symbolic link, which
    // stays as the user made it; never a folder.
    struct stat existing;
    if (fstatat(dirFd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!haveIdentity_) return MemberResult::NotCreated;
        if (existing.st_dev == dataDev_ && existing.st_ino == dataIno_) return MemberResult::IsDataFile;
        if (S_ISLNK(existing.st_mode)) {
            errno = ELOOP;
            return MemberResult::NotCreated;
        }
        if (S_ISDIR(existing.st_mode)) {
            errno = EISDIR;
            return MemberResult::NotCreated;
        }
    } else if (errno != ENOENT) {
        return MemberResult::NotCreated;
    }

    common::AtomicFile out;
    if (!out.open(dirFd, name)) return MemberResult::NotCreated;
    switch (copy(out.fd(), offset, length)) {
    case Copy::Done:
        return out.commit() ? MemberResult::Written : MemberResult::WriteFailed;
    case Copy::NoMemory:
        // The member file was created before its buffer was asked for, and stays
        // behind, empty, whatever the kernel had copied into it.
        if (ftruncate(out.fd(), 0) != 0 || !out.commit()) out.discard();
        return MemberResult::NoMemory;
    case Copy::ShortRead:
        out.discard();
        return MemberResult::ShortRead;
    case Copy::WriteFailed:
        out.discard();  // keeps errno
        return MemberResult::WriteFailed;
    }
    return MemberResult::WriteFailed;
}

MemberCopier::Copy MemberCopier::copy(int outFd, std::uint64_t offset, std::uint32_t length) {
    // pos: the next byte of the data file to copy; left: the bytes of the member
    // still to copy. The output file holds exactly the length - left bytes before pos.
    std::uint64_t pos = offset;
    std::size_t left = length;

    while (left > 0 && settings_.tryCopyRange) {
        auto in = static_cast<off_t>(pos);
        const ssize_t n = copy_file_range(dataFd_, &in, outFd, nullptr, std::min(left, copyRangeStep), 0);
        if (n > 0) {
            pos += static_cast<std::uint64_t>(n);
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && copyRangeUnavailable(errno)) {
            settings_.tryCopyRange = false;  // the same two file systems for the whole run
        } else if (n == 0) {
            break;  // the end of the data, or a file system that copies nothing: pread tells
        } else {
            return Copy::WriteFailed;
        }
    }
    if (left == 0) return Copy::Done;

    if (!buffer_) {
        buffer_.reset(new (std::nothrow) std::uint8_t[settings_.bufferSize]);
        if (!buffer_) return Copy::NoMemory;
    }
    while (left > 0) {
        const ssize_t n = pread(dataFd_, buffer_.get(), std::min(left, settings_.bufferSize), static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR) continue;
        // Only a data file that shrank since its size was taken, or failing media, stops here.
        if (n <= 0) return Copy::ShortRead;
        if (!common::writeAll(outFd, std::span(buffer_.get(), static_cast<std::size_t>(n)))) return Copy::WriteFailed;
        pos += static_cast<std::uint64_t>(n);
        left -= static_cast<std::size_t>(n);
    }
    return Copy::Done;
}

}  // namespace macdata
