#include "macdata/extract.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "macdata/mac_data.h"

namespace macdata {

namespace {

// Every message goes to standard error, after whatever progress text is still
// waiting on standard output, so a terminal shows the two in the order written.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...) {
    std::fflush(stdout);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using DataFile = std::unique_ptr<std::FILE, FileCloser>;

// A member's temporary file, beside it: "." name "." and six random letters.
struct TempName {
    char text[1 + nameSize + 1 + 6 + 1];
};

// Creates a fresh temporary file for the member `name`, exclusively, so no file
// that exists (a planted link included) is ever opened. Returns its descriptor,
// or -1 with errno set.
int createTemp(int dirFd, const char* name, TempName& temp) {
    static std::uint64_t counter = 0;
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t mix = (std::uint64_t{static_cast<std::uint32_t>(getpid())} << 32) ^
                            static_cast<std::uint64_t>(now.tv_nsec) ^ (++counter * 0x9E3779B97F4A7C15u);
        char suffix[7];
        for (char& c : std::span(suffix, 6)) {
            c = letters[mix % 36];
            mix /= 36;
        }
        suffix[6] = '\0';
        std::snprintf(temp.text, sizeof temp.text, ".%s.%s", name, suffix);
        const int fd = openat(dirFd, temp.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

// Closes (when `fd` is open) and removes a temporary file that is not to become
// the member, keeping the errno of the failure.
void discardTemp(int fd, int dirFd, const TempName& temp) {
    const int savedErrno = errno;
    if (fd >= 0) close(fd);
    unlinkat(dirFd, temp.text, 0);
    errno = savedErrno;
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t left) {
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void printUsage() {
    std::fputs("error: you must specify the mac data file on the command line.\n"
               " i.e. % binsplit \"Sam & Max Demo Data\"\n",
               stderr);
}

bool isSafeMemberName(const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    if (std::strpbrk(name, "/\\") != nullptr) return false;
    // "c:name" is a file on a drive of its own, wherever the current directory is.
    const bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
    if (letter && name[1] == ':') return false;
    return true;
}

MemberResult writeMember(std::FILE* data, int dirFd, const char* name, std::uint32_t length) {
    // What already stands at the name decides whether it may be replaced: never
    // the data file itself (a member named like it, or a hard link to it), whose
    // loss would destroy the input still being read; never a symbolic link, which
    // stays as the user made it; never a directory.
    struct stat existing;
    if (fstatat(dirFd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        struct stat in;
        if (fstat(fileno(data), &in) != 0) return MemberResult::NotCreated;
        if (existing.st_dev == in.st_dev && existing.st_ino == in.st_ino) return MemberResult::IsDataFile;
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

    // The bytes go to a new file beside the name, which is renamed over it only
    // once complete: a run that fails or is killed part-way never leaves a short
    // member under the name, nor destroys a file that stood there before.
    TempName temp;
    const int fd = createTemp(dirFd, name, temp);
    if (fd < 0) return MemberResult::NotCreated;

    // The one buffer of the member's whole length; new[] of 0 still yields a pointer.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length]);
    if (!buffer) {
        // The member file has been created and stays behind, empty.
        close(fd);
        if (renameat(dirFd, temp.text, dirFd, name) != 0) unlinkat(dirFd, temp.text, 0);
        return MemberResult::NoMemory;
    }
    if (std::fread(buffer.get(), 1, length, data) != length) {
        discardTemp(fd, dirFd, temp);
        return MemberResult::ShortRead;
    }
    if (!writeAll(fd, buffer.get(), length)) {
        discardTemp(fd, dirFd, temp);
        return MemberResult::WriteFailed;
    }
    if (close(fd) != 0 || renameat(dirFd, temp.text, dirFd, name) != 0) {
        discardTemp(-1, dirFd, temp);
        return MemberResult::WriteFailed;
    }
    return MemberResult::Written;
}

void extractDataFile(const char* path) {
    DataFile data(std::fopen(path, "rb"));
    // A folder opens for reading on some systems, but holds no bytes to read.
    struct stat status;
    if (data && fstat(fileno(data.get()), &status) == 0 && S_ISDIR(status.st_mode)) data.reset();
    if (!data) {
        report("error: could not open '%s'.\n", path);
        return;
    }

    // The size is taken once, before anything is read; every bounds test below
    // is against it.
    if (fseeko(data.get(), 0, SEEK_END) != 0) {
        report("error: seek error.");
        return;
    }
    const off_t end = ftello(data.get());
    if (end < 0 || fseeko(data.get(), 0, SEEK_SET) != 0) {
        report("error: seek error.");
        return;
    }
    const auto fileSize = static_cast<std::uint64_t>(end);

    std::uint8_t headerBytes[headerSize];
    if (std::fread(headerBytes, 1, headerSize, data.get()) != headerSize) {
        report("error: '%s'. file too short to hold the %zu-byte header.\n", path, headerSize);
        return;
    }
    const DataFileHeader header = parseHeader(headerBytes);

    // Out of bounds is tested first, so a table that ends beyond the file is
    // reported as such whatever its length.
    if (!liesWithin(header.recordsOffset, header.recordsLength, fileSize)) {
        report("error: '%s'. file records out of bounds.\n", path);
        return;
    }
    if (header.recordsLength % recordSize != 0) {
        report("error: '%s'. file record length not multiple of 40.\n", path);
        return;
    }

    // recordPos: the start of the current record within the table; the table
    // holds recordsLength / 40 of them, with nothing in between.
    for (std::uint32_t recordPos = 0; recordPos < header.recordsLength; recordPos += recordSize) {
        if (fseeko(data.get(), static_cast<off_t>(std::uint64_t{header.recordsOffset} + recordPos), SEEK_SET) != 0) {
            report("error: seek error.");
            return;
        }
        std::uint8_t recordBytes[recordSize];
        // Only a file that shrank since its size was taken stops here.
        if (std::fread(recordBytes, 1, recordSize, data.get()) != recordSize) {
            report("error: '%s'. file record could not be read.\n", path);
            return;
        }
        FileRecord record = parseRecord(recordBytes);

        if (record.name[0] == '\0') {
            report("error: '%s'. file has no name.\n", path);
            return;
        }
        std::printf("extracting '%.32s'", record.name.data());
        if (!lowerName(record.name)) {
            report("\nerror: '%s'. file name not null terminated.\n", path);
            return;
        }
        // From here on the name holds a NUL within its 32 bytes.
        const char* outName = record.name.data();
        std::printf(", saving as '%s'\n", outName);

        if (!liesWithin(record.offset, record.length, fileSize)) {
            report("error: '%s'. file out of bounds.\n", path);
            return;
        }
        if (fseeko(data.get(), static_cast<off_t>(record.offset), SEEK_SET) != 0) {
            report("error: seek error.");
            return;
        }
        if (!isSafeMemberName(outName)) {
            report("error: '%s'. '%s' would be written outside the current directory, skipped.\n", path, outName);
            continue;
        }

        switch (writeMember(data.get(), AT_FDCWD, outName, record.length)) {
        case MemberResult::Written:
            break;
        case MemberResult::IsDataFile:
            report("error: '%s'. '%s' would overwrite the data file, skipped.\n", path, outName);
            break;
        case MemberResult::NotCreated:
            report("error: '%s'. could not create '%s': %s.\n", path, outName, std::strerror(errno));
            return;
        case MemberResult::NoMemory:
            report("error: could not allocate %ld bytes of memory.\n", static_cast<long>(record.length));
            return;
        case MemberResult::ShortRead:
            report("error: '%s'. could not read all of '%s', partial file removed.\n", path, outName);
            return;
        case MemberResult::WriteFailed:
            report("error: '%s'. could not write '%s': %s, partial file removed.\n", path, outName,
                   std::strerror(errno));
            return;
        }
    }
}

}  // namespace macdata
