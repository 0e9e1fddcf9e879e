#include "macdata/extract.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/interrupt.h"
#include "macdata/mac_data.h"
#include "macdata/mac_name.h"
#include "macdata/shown_name.h"

namespace macdata {

namespace {

// Small members are written with the interrupt signals held over a batch of them: a
// signal that arrives is handled between two batches, when every member made is
// whole, and the members in between spare the two changes of the signal mask that
// each create would otherwise make. A batch stays short (at most batchMembers members
// of at most smallMember bytes each), so an interrupt still ends the run at once.
class SmallMemberBatch {
public:
    static constexpr std::uint32_t smallMember = 64 << 10;
    static constexpr int batchMembers = 64;

    // Before each member is written: joins the batch, or ends it for a larger one.
    void enter(std::uint32_t length) {
        if (length > smallMember || members_ == batchMembers) end();
        if (length > smallMember) return;
        if (!held_) held_.emplace();
        ++members_;
    }
    // Lets a signal that arrived during the batch be handled.
    void end() {
        held_.reset();
        members_ = 0;
    }

private:
    std::optional<common::BlockInterrupts> held_;
    int members_ = 0;
};

int stdoutError = 0;  // the cause of the first write to standard output that failed

void noteStdoutError() {
    if (stdoutError == 0) stdoutError = errno != 0 ? errno : EIO;
}

// Progress text. An interrupt flushes standard output, but never in the middle of
// one of these prints.
[[gnu::format(printf, 1, 2)]] void print(const char* format, ...) {
    common::StdoutSection section;
    std::va_list args;
    va_start(args, format);
    if (std::vprintf(format, args) < 0) noteStdoutError();
    va_end(args);
}

// Every message goes to standard error, after whatever progress text is still
// waiting on standard output, so a terminal shows the two in the order written.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...) {
    common::StdoutSection section;
    if (std::fflush(stdout) != 0) noteStdoutError();
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens the data file for reading. Without O_NONBLOCK a pipe with no writer would
// hold the open for ever; it fails at the seek instead, like any pipe. A folder
// opens for reading, but holds no bytes to read. -1 when it cannot be read.
int openDataFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int cause = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(fd);
        errno = cause;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// The output folder of -d, made if it is missing. A symbolic link at the folder
// itself is followed, as the user named it; everything inside is reached through
// the descriptor, so no later change of the path can lead the members elsewhere.
int openFolder(const char* folder) {
    if (mkdir(folder, 0777) != 0 && errno != EEXIST) {
        report("error: could not create folder '%s': %s.\n", folder, std::strerror(errno));
        return -1;
    }
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) report("error: could not open folder '%s': %s.\n", folder, std::strerror(errno));
    return fd;
}

// The names saved so far in this run, each with the stored name of the record saved
// under it last, for telling of two records that land in one file. The names lie one
// after the other in one growing buffer ([saved NUL][stored, 32 bytes]); the table
// holds where each starts. Memory that cannot be had only loses the warning.
class SavedNames {
public:
    // malloc, not new: a table that cannot grow only loses the warning, never stops the run.
    ~SavedNames() {
        std::free(slots_);
        std::free(names_);
    }

    // Records `saved` for the record whose stored name is `stored`; the stored name
    // of the record saved under it before, or nullptr when it is new.
    const std::array<char, nameSize>* add(const char* saved, const std::array<char, nameSize>& stored) {
        const std::size_t length = std::strlen(saved) + 1;
        if (used_ + 1 > capacity_ / 4 * 3 && !growSlots()) return nullptr;
        if (namesUsed_ + length + nameSize > namesCapacity_ && !growNames(length + nameSize)) return nullptr;
        const std::uint32_t h = hash(saved);
        std::size_t i = h & (capacity_ - 1);
        for (; slots_[i].start != 0; i = (i + 1) & (capacity_ - 1)) {
            if (slots_[i].hash != h || std::strcmp(names_ + slots_[i].start, saved) != 0) continue;
            char* storedAt = names_ + slots_[i].start + length;
            std::memcpy(previous_.data(), storedAt, nameSize);
            std::memcpy(storedAt, stored.data(), nameSize);
            return &previous_;
        }
        // Offset 0 marks a free slot, so the buffer's first byte is never a name's.
        if (namesUsed_ == 0) namesUsed_ = 1;
        slots_[i] = {h, static_cast<std::uint32_t>(namesUsed_)};
        std::memcpy(names_ + namesUsed_, saved, length);
        std::memcpy(names_ + namesUsed_ + length, stored.data(), nameSize);
        namesUsed_ += length + nameSize;
        ++used_;
        return nullptr;
    }

private:
    struct Slot {
        std::uint32_t hash;
        std::uint32_t start;  // in names_; 0: free
    };

    static std::uint32_t hash(const char* text) {
        std::uint32_t h = 2166136261u;
        for (; *text != '\0'; ++text) h = (h ^ static_cast<unsigned char>(*text)) * 16777619u;
        return h;
    }
    bool growSlots() {
        const std::size_t capacity = capacity_ == 0 ? 1024 : 2 * capacity_;
        auto* bigger = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
        if (bigger == nullptr) return false;
        for (std::size_t i = 0; i < capacity_; ++i) {
            if (slots_[i].start == 0) continue;
            std::size_t j = slots_[i].hash & (capacity - 1);
            while (bigger[j].start != 0) j = (j + 1) & (capacity - 1);
            bigger[j] = slots_[i];
        }
        std::free(slots_);
        slots_ = bigger;
        capacity_ = capacity;
        return true;
    }
    bool growNames(std::size_t needed) {
        std::size_t capacity = namesCapacity_ == 0 ? 64 << 10 : 2 * namesCapacity_;
        while (capacity < namesUsed_ + needed + 1) capacity *= 2;
        if (capacity > UINT32_MAX) return false;
        auto* bigger = static_cast<char*>(std::malloc(capacity));
        if (bigger == nullptr) return false;
        if (namesUsed_ > 0) std::memcpy(bigger, names_, namesUsed_);
        std::free(names_);
        names_ = bigger;
        namesCapacity_ = capacity;
        return true;
    }

    Slot* slots_ = nullptr;
    std::size_t capacity_ = 0;  // a power of two
    std::size_t used_ = 0;
    char* names_ = nullptr;
    std::size_t namesUsed_ = 0;
    std::size_t namesCapacity_ = 0;
    std::array<char, nameSize> previous_{};
};

// Records are read from the table this many at a time, each byte of it once.
constexpr std::size_t recordsPerRead = 1024;

}  // namespace

int standardOutputError() { return stdoutError; }

bool extractDataFile(const ExtractSettings& settings) {
    const char* path = settings.dataPath;
    const Descriptor data(openDataFile(path));
    if (data.get() < 0) {
        const int cause = errno;
        report("error: could not open '%s'.\n", path);
        report("binsplit: %s: %s\n", path, std::strerror(cause));
        return false;
    }

    // The size is taken once, before anything is read; every bounds test below
    // is against it.
    const off_t end = lseek(data.get(), 0, SEEK_END);
    if (end < 0 || lseek(data.get(), 0, SEEK_SET) != 0) {
        report("error: seek error.");
        return false;
    }
    const auto fileSize = static_cast<std::uint64_t>(end);

    std::uint8_t headerBytes[headerSize];
    if (readAt(data.get(), headerBytes, headerSize, 0) != headerSize) {
        report("error: '%s'. file too short to hold the %zu-byte header.\n", path, headerSize);
        return false;
    }
    const DataFileHeader header = parseHeader(headerBytes);

    // Out of bounds is tested first, so a table that ends beyond the file is
    // reported as such whatever its length.
    if (!liesWithin(header.recordsOffset, header.recordsLength, fileSize)) {
        report("error: '%s'. file records out of bounds.\n", path);
        return false;
    }
    if (header.recordsLength % recordSize != 0) {
        report("error: '%s'. file record length not multiple of 40.\n", path);
        return false;
    }

    // A data file that passed these checks gets its folder, even with no members.
    const Descriptor folder(settings.folder != nullptr && !settings.listOnly ? openFolder(settings.folder) : AT_FDCWD);
    if (folder.get() == -1) return false;
    if (settings.listOnly) print("    length     offset  name -> saved as\n");
    if (header.recordsLength == 0) return true;

    MemberCopier copier(data.get(), fileSize, settings.copy);
    bool complete = true;  // no member so far was passed over
    SavedNames savedNames;
    SmallMemberBatch batch;  // after `folder`: ends before the folder is closed

    // tablePos: the start of the first record in `table` within the table of file
    // records; the table holds recordsLength / 40 of them, with nothing in between.
    std::uint8_t table[recordsPerRead * recordSize];
    for (std::uint64_t tablePos = 0; tablePos < header.recordsLength; tablePos += sizeof table) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof table, header.recordsLength - tablePos));
        const std::size_t got = readAt(data.get(), table, wanted, header.recordsOffset + tablePos);

        for (std::size_t at = 0; at < wanted; at += recordSize) {
            // Only a file that shrank since its size was taken stops here.
            if (at + recordSize > got) {
                report("error: '%s'. file record could not be read.\n", path);
                return false;
            }
            FileRecord record = parseRecord(std::span<const std::uint8_t, recordSize>(table + at, recordSize));

            if (record.name[0] == '\0') {
                report("error: '%s'. file has no name.\n", path);
                return false;
            }
            const std::array<char, nameSize> stored = record.name;  // before lowering
            const ShownName storedShown = showName(std::string_view(storedName(stored, settings.utf8).text));
            if (settings.listOnly) {
                print("%10" PRIu32 " %10" PRIu32 "  '%s'", record.length, record.offset, storedShown.text);
            } else {
                print("extracting '%s'", storedShown.text);
            }
            if (!lowerName(record.name)) {
                report("\nerror: '%s'. file name not null terminated.\n", path);
                return false;
            }
            // From here on the name holds a NUL within its 32 bytes.
            const MacName saved = savedName(record.name, settings.utf8);
            const char* outName = saved.text;
            const ShownName shown = showName(std::string_view(saved.text));
            print(settings.listOnly ? " -> '%s'\n" : ", saving as '%s'\n", shown.text);

            if (!liesWithin(record.offset, record.length, fileSize)) {
                report("error: '%s'. file out of bounds.\n", path);
                return false;
            }
            if (!isSafeMemberName(outName)) {
                report("error: '%s'. '%s' would be written outside the current directory, skipped.\n", path,
                       shown.text);
                complete = false;
                continue;
            }
            if (settings.listOnly) continue;

            batch.enter(record.length);
            switch (copier.write(record.offset, record.length, folder.get(), outName)) {
            case MemberResult::Written:
                // Case twins, or equal names: the format keeps the later record's bytes.
                if (const auto* earlier = savedNames.add(outName, stored))
                    report("'%s' and '%s' are both saved as '%s'; the later one is kept\n",
                           showName(std::string_view(storedName(*earlier, settings.utf8).text)).text, storedShown.text,
                           shown.text);
                break;
            case MemberResult::IsDataFile:
                report("error: '%s'. '%s' would overwrite the data file, skipped.\n", path, shown.text);
                complete = false;
                break;
            case MemberResult::NotCreated:
                report("error: '%s'. could not create '%s': %s.\n", path, shown.text, std::strerror(errno));
                return false;
            case MemberResult::NoMemory:
                report("error: could not allocate %ld bytes of memory.\n", static_cast<long>(copier.bufferSize()));
                return false;
            case MemberResult::ShortRead:
                report("error: '%s'. could not read all of '%s', partial file removed.\n", path, shown.text);
                return false;
            case MemberResult::WriteFailed:
                report("error: '%s'. could not write '%s': %s, partial file removed.\n", path, shown.text,
                       std::strerror(errno));
                return false;
            }
        }
    }
    return complete;
}

}  // namespace macdata
