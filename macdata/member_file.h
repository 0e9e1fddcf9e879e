#pragma once
// Member files: which names may be written, and the copy of a member's bytes from
// the data file into a file of its own that takes its name only once complete.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <sys/types.h>

namespace macdata {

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
// fuzz harness choose the buffer path and odd buffer sizes to reach its loops.
struct CopySettings {
    std::size_t bufferSize = std::size_t{1} << 20;  // the one buffer, whatever the member size
    bool tryCopyRange = true;                       // copy_file_range first, the buffer as fallback
};

// Copies members out of one open data file. Memory stays constant whatever the
// member sizes: the kernel copies file to file where it can, and otherwise one
// buffer of bufferSize bytes, obtained on first need, carries every member.
class MemberCopier {
public:
    MemberCopier(int dataFd, const CopySettings& settings);

    // The size asked for when a member ended NoMemory.
    std::size_t bufferSize() const { return settings_.bufferSize; }

    // Copies `length` bytes from `offset` in the data file into the file `name` in
    // the folder `dirFd` (AT_FDCWD for the current one); `name` is one that
    // isSafeMemberName accepts. Where nothing stands at the name, the member is an
    // unnamed file linked in once complete; a file that stood there is replaced only
    // then, and stays as it was after ShortRead, WriteFailed or an interrupt. A
    // symbolic link or a folder at the name is refused (NotCreated, errno ELOOP or
    // EISDIR), and so is the data file itself, under any of its names (IsDataFile).
    MemberResult write(std::uint64_t offset, std::uint32_t length, int dirFd, const char* name);

private:
    enum class Copy { Done, NoMemory, ShortRead, WriteFailed };
    Copy copy(int outFd, std::uint64_t offset, std::uint32_t length);

    int dataFd_;
    CopySettings settings_;
    bool haveIdentity_ = false;  // dataDev_ and dataIno_ are known
    dev_t dataDev_ = 0;
    ino_t dataIno_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace macdata
