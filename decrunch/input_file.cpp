#include "decrunch/input_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace decrunch {

namespace {

// Closes the descriptor when it goes; a mapping outlives it.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

InputFile::~InputFile() { close(); }

void InputFile::close() {
    if (mapped_) munmap(const_cast<std::uint8_t*>(data_), size_);
    buffer_.reset();
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

bool InputFile::open(const std::string& path, std::string& error, bool mapIfPossible) {
    close();
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(file.fd, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // A folder opens for reading too, and a device or FIFO has no size to trust.
    if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (st.st_size == 0) {
        error = "empty file";
        return false;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > SIZE_MAX) {
        error = std::strerror(EFBIG);
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (mapIfPossible) {
        // Populated at once: the decoder reads from the end backwards, which the
        // kernel's read-ahead does not foresee page by page.
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
        if (map != MAP_FAILED) {
            data_ = static_cast<const std::uint8_t*>(map);
            size_ = size;
            mapped_ = true;
            return true;
        }
        // No address space, or a file system that cannot map: read it instead.
    }
    buffer_.reset(new (std::nothrow) std::uint8_t[size]);
    if (!buffer_) {
        error = std::strerror(ENOMEM);
        return false;
    }
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = read(file.fd, buffer_.get() + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            buffer_.reset();
            return false;
        }
        // The file shrank since it was sized: what was read is not the whole file.
        if (n == 0) {
            error = "file changed size while being read";
            buffer_.reset();
            return false;
        }
        have += static_cast<std::size_t>(n);
    }
    data_ = buffer_.get();
    size_ = size;
    return true;
}

}  // namespace decrunch
