#include "decrunch/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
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

std::optional<ByteBuffer> readWholeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::optional<ByteBuffer> result;
    // A folder opens for reading too, and seeking to its end gives a meaningless size.
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return result;
    }
    if (fseeko(file, 0, SEEK_END) == 0) {
        off_t size = ftello(file);
        if (size > 0 && static_cast<std::uintmax_t>(size) <= SIZE_MAX && fseeko(file, 0, SEEK_SET) == 0) {
            result = allocateBuffer(static_cast<std::size_t>(size));
            if (result && std::fread(result->data.get(), 1, result->size, file) != result->size) result.reset();
        }
    }
    std::fclose(file);
    return result;
}

namespace {

// Permissions a plain create would give: 0666 less the process's umask.
mode_t createMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = true;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && fchmod(fd, createMode()) != 0) ok = false;
    if (ok && fsync(fd) != 0) ok = false;
    int savedErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        error = std::strerror(savedErrno);
        std::remove(temp.c_str());
    }
    return ok;
}

}  // namespace decrunch
