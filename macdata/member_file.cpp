#include "macdata/member_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/files.h"
#include "common/interrupt.h"

namespace macdata {

namespace {

// The smallest read-ahead worth a system call of its own.
constexpr std::size_t minReadAhead = std::size_t{64} << 10;

}  // namespace

std::size_t readAt(int fd, std::uint8_t* p, std::size_t size, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, p + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool isSafeMemberName(const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    if (std::strpbrk(name, "/\\") != nullptr) return false;
    // "c:name" is a file on a drive of its own, wherever the output folder is.
    const bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
    if (letter && name[1] == ':') return false;
    return true;
}

MemberCopier::MemberCopier(int dataFd, std::uint64_t fileSize, const CopySettings& settings)
    : dataFd_(dataFd), fileSize_(fileSize), settings_(settings) {
    settings_.bufferSize = std::max<std::size_t>(settings_.bufferSize, 1);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    settings_.mapWindow = std::max(page, settings_.mapWindow / page * page);
    struct stat in;
    if (fstat(dataFd_, &in) == 0) {
        haveIdentity_ = true;
        dataDev_ = in.st_dev;
        dataIno_ = in.st_ino;
    }
}

// What stands at the name decides whether it may be replaced: never the data file
// itself (a member named like it, or a hard link to it), whose loss would destroy
// the input still being read; never a symbolic link, which stays as the user made
// it; never a folder. Written when the name may be replaced.
MemberResult MemberCopier::refusal(int dirFd, const char* name) const {
    struct stat existing;
    if (fstatat(dirFd, name, &existing, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? MemberResult::Written : MemberResult::NotCreated;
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
    return MemberResult::Written;
}

namespace {

// A member created under its own name (common::createExclusive: never what stands
// there, never through a link), registered for removal on an interrupt from the moment
// it exists until it is complete, so an interrupted run leaves no short member.
class NewMember {
public:
    // -1 from fd() with errno set (EEXIST: something stands there).
    NewMember(int dirFd, const char* name) : dirFd_(dirFd), name_(name) {
        // Inside a batch of small members (macdata/extract.cpp) the signals are held already.
        const bool made = common::interruptsHeld() ? common::createExclusiveHeld(dirFd, name, file_)
                                                   : common::createExclusive(dirFd, name, file_);
        if (!made) file_.fd = -1;
    }
    ~NewMember() { remove(); }
    NewMember(const NewMember&) = delete;
    NewMember& operator=(const NewMember&) = delete;

    int fd() const { return file_.fd; }

    // Closes the member and keeps it; a failed close removes it, as part of the data
    // may not have reached it. False with errno set.
    bool keep() {
        const int closed = close(file_.fd);
        file_.fd = -1;
        if (closed != 0) {
            const int error = errno;
            removeName();
            errno = error;
            return false;
        }
        common::dropCleanup(file_.cleanup);
        file_.cleanup = -1;
        return true;
    }

    // Closes and removes a member that was not kept; keeps errno.
    void remove() {
        if (file_.fd < 0) return;
        const int error = errno;
        close(file_.fd);
        file_.fd = -1;
        removeName();
        errno = error;
    }

private:
    void removeName() {
        const common::BlockInterrupts held;
        unlinkat(dirFd_, name_, 0);
        common::dropCleanup(file_.cleanup);
        file_.cleanup = -1;
    }

    int dirFd_;
    const char* name_;
    common::CreatedFile file_;
};

}  // namespace

MemberResult MemberCopier::write(std::uint64_t offset, std::uint32_t length, int dirFd, const char* name) {
    // Most names are new: the member is written straight under its name, as an
    // archiver does. An interrupt removes it; only a crash or SIGKILL can leave it short.
    {
        NewMember member(dirFd, name);
        if (member.fd() >= 0) {
            switch (copy(member.fd(), offset, length)) {
            case Copy::Done:
                return member.keep() ? MemberResult::Written : MemberResult::WriteFailed;
            case Copy::NoMemory:
                // The member file was created before its buffer was asked for, and
                // stays behind, empty, whatever had been copied into it.
                if (ftruncate(member.fd(), 0) == 0) member.keep();
                return MemberResult::NoMemory;
            case Copy::ShortRead:
                return MemberResult::ShortRead;
            case Copy::WriteFailed:
            case Copy::CannotMap:
                return MemberResult::WriteFailed;  // removed, errno kept
            }
        }
        if (errno != EEXIST) return MemberResult::NotCreated;
    }

    // Something stands at the name: what it is decides whether it may be replaced, and
    // a file that may is replaced only by a complete member, so it stays as it was
    // after ShortRead, WriteFailed or an interrupt.
    if (const MemberResult refused = refusal(dirFd, name); refused != MemberResult::Written) return refused;
    common::AtomicFile out;
    if (!out.open(dirFd, name)) return MemberResult::NotCreated;
    switch (copy(out.fd(), offset, length)) {
    case Copy::Done:
        return out.commit() ? MemberResult::Written : MemberResult::WriteFailed;
    case Copy::NoMemory:
        if (ftruncate(out.fd(), 0) != 0) {
            out.discard();
            return MemberResult::NoMemory;
        }
        out.commit();
        return MemberResult::NoMemory;
    case Copy::ShortRead:
        out.discard();
        return MemberResult::ShortRead;
    case Copy::WriteFailed:
    case Copy::CannotMap:
        out.discard();  // keeps errno
        return MemberResult::WriteFailed;
    }
    return MemberResult::WriteFailed;
}

MemberCopier::Copy MemberCopier::copy(int outFd, std::uint64_t offset, std::uint32_t length) {
    // pos: the next byte of the data file to copy; left: the member's bytes still
    // to copy. The output file holds the length - left bytes before pos.
    std::uint64_t pos = offset;
    std::size_t left = length;
    if (canMap_ && length >= settings_.mapFrom) {
        const Copy mapped = copyMapped(outFd, pos, left);
        if (mapped != Copy::CannotMap) return mapped;
        canMap_ = false;  // the same data file for the whole run: the buffer from now on
    }
    return copyBuffered(outFd, pos, left);
}

MemberCopier::Copy MemberCopier::copyMapped(int outFd, std::uint64_t& pos, std::size_t& left) {
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    while (left > 0) {
        const std::uint64_t base = pos / page * page;  // mappings start on a page
        const auto skip = static_cast<std::size_t>(pos - base);
        const std::size_t size = std::min(settings_.mapWindow, skip + left);
        void* window = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, dataFd_, static_cast<off_t>(base));
        if (window == MAP_FAILED) return Copy::CannotMap;
        const std::size_t n = size - skip;
        const bool written = common::writeAll(outFd, std::span(static_cast<const std::uint8_t*>(window) + skip, n));
        const int error = errno;
        munmap(window, size);
        if (!written) {
            // Pages past the end of a data file that shrank cannot be read.
            errno = error;
            return error == EFAULT ? Copy::ShortRead : Copy::WriteFailed;
        }
        pos += n;
        left -= n;
    }
    // The last page of a file reads as zeros past its end: a data file that shrank
    // while its last member was copied is told by its size.
    struct stat now;
    if (fstat(dataFd_, &now) != 0 || static_cast<std::uint64_t>(now.st_size) < pos) return Copy::ShortRead;
    return Copy::Done;
}

MemberCopier::Copy MemberCopier::copyBuffered(int outFd, std::uint64_t pos, std::size_t left) {
    if (!buffer_) {
        buffer_.reset(static_cast<std::uint8_t*>(std::malloc(settings_.bufferSize)));
        if (!buffer_) return Copy::NoMemory;
    }
    // Members that follow each other in the file are read many to a call: the
    // read-ahead doubles while each member starts within or right after what the
    // buffer holds, and drops to nothing when one does not.
    const bool inOrder = pos >= bufferStart_ && pos <= bufferStart_ + bufferFill_;
    readAhead_ = inOrder ? std::min(settings_.bufferSize, std::max(minReadAhead, 2 * readAhead_)) : 0;

    while (left > 0) {
        if (pos >= bufferStart_ && pos < bufferStart_ + bufferFill_) {
            const auto from = static_cast<std::size_t>(pos - bufferStart_);
            const std::size_t n = std::min(left, bufferFill_ - from);
            if (!common::writeAll(outFd, std::span(buffer_.get() + from, n))) return Copy::WriteFailed;
            pos += n;
            left -= n;
            continue;
        }
        std::size_t want = std::min(settings_.bufferSize, std::max(left, readAhead_));
        if (pos < fileSize_) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, fileSize_ - pos));
        bufferStart_ = pos;
        bufferFill_ = readAt(dataFd_, buffer_.get(), want, pos);
        // Only a data file that shrank since its size was taken, or failing media, stops here.
        if (bufferFill_ == 0) return Copy::ShortRead;
    }
    return Copy::Done;
}

}  // namespace macdata
