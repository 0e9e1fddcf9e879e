#include "decrunch/whole_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace decrunch {

std::optional<ByteBuffer> allocateBuffer(std::size_t size) {
    ByteBuffer buffer;
    // new[] of 0 bytes still yields a pointer, so an empty result needs no special case.
    buffer.data.reset(new (std::nothrow) std::uint8_t[size]);
    if (!buffer.data) return std::nullopt;
    buffer.size = size;
    return buffer;
}

namespace {

// Closes the descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::optional<ByteBuffer> readWholeFile(const std::string& path, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(file.fd, &st) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // A folder opens for reading too, and a device or FIFO has no size to trust.
    if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    if (st.st_size == 0) {
        error = "empty file";
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > SIZE_MAX) {
        error = std::strerror(EFBIG);
        return std::nullopt;
    }
    auto result = allocateBuffer(static_cast<std::size_t>(st.st_size));
    if (!result) {
        error = std::strerror(ENOMEM);
        return std::nullopt;
    }
    std::size_t have = 0;
    while (have < result->size) {
        const ssize_t n = read(file.fd, result->data.get() + have, result->size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        // The file shrank since it was sized: what was read is not the whole file.
        if (n == 0) {
            error = "file changed size while being read";
            return std::nullopt;
        }
        have += static_cast<std::size_t>(n);
    }
    return result;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::size_t size, bool mapIfPossible) {
    discard();
    size_ = size;
    if (!file_.open(AT_FDCWD, path.c_str())) {
        fileErrno_ = errno;
    } else if (size > 0 && mapIfPossible) {
        // Reserve first: once the blocks are the file's, writing into the mapping
        // cannot meet a full disk. Where reserving is not supported, a buffer serves.
        if (fallocate(file_.fd(), 0, 0, static_cast<off_t>(size)) == 0) {
            void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file_.fd(), 0);
            if (map != MAP_FAILED) {
                data_ = static_cast<std::uint8_t*>(map);
                mapped_ = true;
                return true;
            }
            // No mapping (no address space, or a file system without it): the buffer
            // is written over the reserved bytes at commit.
        } else if (errno != EOPNOTSUPP && errno != ENOSYS) {
            fileErrno_ = errno;  // ENOSPC, EFBIG, EDQUOT: the output cannot be written
        }
    }
    buffer_.reset(new (std::nothrow) std::uint8_t[size]);
    if (!buffer_) {
        discard();
        errno = ENOMEM;
        return false;
    }
    data_ = buffer_.get();
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (fileErrno_ != 0) {
        error = std::strerror(fileErrno_);
        discard();
        return false;
    }
    // The mapping's bytes are the file's already; there is nothing to flush to it.
    const bool written = mapped_ || file_.write({data_, size_});
    if (!written || !file_.commit()) {
        error = std::strerror(errno);
        discard();
        return false;
    }
    unmap();
    buffer_.reset();
    data_ = nullptr;
    return true;
}

void OutputFile::unmap() {
    if (mapped_) munmap(data_, size_);
    mapped_ = false;
    data_ = nullptr;
}

void OutputFile::discard() {
    const int savedErrno = errno;
    unmap();
    buffer_.reset();
    file_.discard();
    fileErrno_ = 0;
    size_ = 0;
    errno = savedErrno;
}

}  // namespace decrunch
