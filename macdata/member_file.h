#pragma once
// Member files: which names may be written, and the copy of a member's bytes from
// the data file into a file of its own that takes its name only once complete.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sys/types.h>

namespace macdata {

// Reads up to `size` bytes at `offset` of the file `fd`, retrying short reads;
// fewer only at the file's end or on a read error.
std::size_t readAt(int fd, std::uint8_t* p, std::size_t size, std::uint64_t offset);

// Whether a lowered, NUL-terminated member name names a file in the output folder
// itself: no "/" or "\", no drive prefix such as "c:", and not "." or "..".
bool isSafeMemberName(const char* name);

enum class MemberResult {
    Written,
    NotCreated,   // the name could not be opened for writing (errno says why)
    IsDataFile,   // the name is the data file being read, which was left untouched
    NoMemory,     // no copy buffer could be had; the member file stands, empty
    ShortRead,    // the data file gave fewer bytes than the member's length; nothing written
    WriteFailed,  // the member could not be written whole (errno says why); nothing written
};

// How member bytes travel. The defaults are what the program uses; tests and the
// fuzz harness choose other paths and odd sizes to reach every loop.
struct CopySettings {
    // The one buffer of a run, whatever the member sizes. Small members are read
    // into it, several at a time where they lie one after the other.
    std::size_t bufferSize = std::size_t{1} << 20;
    // Members from this length up are written straight from windows of the data
    // file mapped into memory, one at a time: one copy of each byte instead of two.
    std::uint64_t mapFrom = std::uint64_t{256} << 10;
    std::size_t mapWindow = std::size_t{2} << 20;  // a multiple of the page size
};

// Copies members out of one open data file of `fileSize` bytes. Memory stays
// constant whatever the member sizes: a mapped window of mapWindow bytes at a time,
// or (where the file cannot be mapped) one buffer of bufferSize bytes, obtained on
// first need. The mapping is only ever read by the kernel, inside write(): a data
// file that shrinks under it makes the write fail (EFAULT), never the program.
class MemberCopier {
public:
    MemberCopier(int dataFd, std::uint64_t fileSize, const CopySettings& settings);
    MemberCopier(const MemberCopier&) = delete;
    MemberCopier& operator=(const MemberCopier&) = delete;

    // The size asked for when a member ended NoMemory.
    std::size_t bufferSize() const { return settings_.bufferSize; }

    // Copies `length` bytes from `offset` in the data file into the file `name` in
    // the folder `dirFd` (AT_FDCWD for the current one); `name` is one that
    // isSafeMemberName accepts. Where nothing stands at the name, the member is
    // created under it and removed again on a failure or an interrupt (a crash or
    // SIGKILL can leave it short, as with any archiver); a file that stood there is
    // replaced only by a complete member, and stays as it was after ShortRead,
    // WriteFailed or an interrupt. A
    // symbolic link or a folder at the name is refused (NotCreated, errno ELOOP or
    // EISDIR), and so is the data file itself, under any of its names (IsDataFile).
    MemberResult write(std::uint64_t offset, std::uint32_t length, int dirFd, const char* name);

private:
    enum class Copy { Done, NoMemory, ShortRead, WriteFailed, CannotMap };
    MemberResult refusal(int dirFd, const char* name) const;
    Copy copy(int outFd, std::uint64_t offset, std::uint32_t length);
    Copy copyMapped(int outFd, std::uint64_t& pos, std::size_t& left);
    Copy copyBuffered(int outFd, std::uint64_t pos, std::size_t left);

    int dataFd_;
    std::uint64_t fileSize_;
    CopySettings settings_;
    bool canMap_ = true;         // no mapping of the data file has failed yet
    bool haveIdentity_ = false;  // dataDev_ and dataIno_ are known
    dev_t dataDev_ = 0;
    ino_t dataIno_ = 0;
    // The buffer holds the data file's bytes [bufferStart_, bufferStart_ + bufferFill_).
    // malloc, not new: no buffer is the member's reported failure, not the out-of-memory stop.
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], Free> buffer_;
    std::uint64_t bufferStart_ = 0;
    std::size_t bufferFill_ = 0;
    std::size_t readAhead_ = 0;  // bytes read past a member's end: grows while members come in file order
};

}  // namespace macdata
