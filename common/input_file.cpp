#include "common/input_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

// Closes the descriptor when it goes; a mapping outlives it.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool fail(InputFailure& failure, InputFailure::Kind kind, int error = 0) {
    failure = {kind, error};
    return false;
}

}  // namespace

const char* InputFailure::text() const {
    switch (kind) {
        case Kind::None: return "";
        case Kind::System: return std::strerror(error);
        case Kind::Directory: return std::strerror(EISDIR);
        case Kind::NotRegular: return "not a regular file";
        case Kind::Empty: return "empty file";
        case Kind::ChangedSize: return "file changed size while being read";
    }
    return "";
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
    if (mapped_) munmap(data_, size_);
    buffer_.reset();
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    writable_ = false;
}

std::span<std::uint8_t> InputFile::writableBytes() {
    if (mapped_ && !writable_) {
        // Private pages: a change is copied into this process's memory, never written back.
        if (mprotect(data_, size_, PROT_READ | PROT_WRITE) != 0) return {};
        writable_ = true;
    }
    return {data_, size_};
}

bool InputFile::open(const char* path, InputFailure& failure, const InputOptions& options) {
    close();
    failure = {};
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const Descriptor file{::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return fail(failure, InputFailure::Kind::System, errno);
    struct stat st {};
    if (fstat(file.fd, &st) != 0) return fail(failure, InputFailure::Kind::System, errno);
    if (S_ISDIR(st.st_mode)) return fail(failure, InputFailure::Kind::Directory, EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(failure, InputFailure::Kind::NotRegular);
    if (st.st_size == 0 && !options.allowEmpty) return fail(failure, InputFailure::Kind::Empty);
    if (static_cast<std::uintmax_t>(st.st_size) > SIZE_MAX) return fail(failure, InputFailure::Kind::System, EFBIG);
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return true;

    if (options.map) {
        // Populated at once: a decoder that reads from the end backwards is not
        // foreseen by the kernel's read-ahead page by page.
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
        if (map != MAP_FAILED) {
            data_ = static_cast<std::uint8_t*>(map);
            size_ = size;
            mapped_ = true;
            return true;
        }
        // No address space, or a file system that cannot map: read it instead.
    }
    buffer_.reset(new (std::nothrow) std::uint8_t[size]);
    if (!buffer_) return fail(failure, InputFailure::Kind::System, ENOMEM);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = read(file.fd, buffer_.get() + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            buffer_.reset();
            if (n < 0) return fail(failure, InputFailure::Kind::System, errno);
            return fail(failure, InputFailure::Kind::ChangedSize);
        }
        have += static_cast<std::size_t>(n);
    }
    data_ = buffer_.get();
    size_ = size;
    return true;
}

bool InputFile::open(const std::string& path, std::string& error, bool mapIfPossible) {
    InputFailure failure;
    if (open(path.c_str(), failure, InputOptions{.map = mapIfPossible, .allowEmpty = false})) return true;
    error = failure.text();
    return false;
}

}  // namespace common
