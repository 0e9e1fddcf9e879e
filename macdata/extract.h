#pragma once
// Extraction of a Mac data file's members into files of their own in the current
// directory, and the checks that keep every member file inside it.
#include <cstdint>
#include <cstdio>

namespace macdata {

// The text written to standard error when no data file is named.
void printUsage();

// Splits the data file at `path` into member files in the current directory:
// one progress line per member on standard output, any error on standard error.
// The first error ends the run; members written before it stay. A member whose
// name isSafeMemberName refuses, or that would overwrite the data file itself, is
// reported and passed over, and the run goes on with the next record.
void extractDataFile(const char* path);

// Whether a lowered, NUL-terminated member name names a file in the current
// directory: no "/" or "\", no drive prefix such as "c:", and not "." or "..".
bool isSafeMemberName(const char* name);

enum class MemberResult {
    Written,
    NotCreated,   // the name could not be opened for writing (errno says why)
    IsDataFile,   // the name is the data file being read, which was left untouched
    NoMemory,     // no buffer of the member's length; the member file stays, empty
    ShortRead,    // the data file gave fewer bytes than the member's length; nothing written
    WriteFailed,  // the member could not be written whole (errno says why); nothing written
};

// Copies `length` bytes from `data`'s current position into the file `name` in
// the directory `dirFd` (AT_FDCWD for the current one), through one buffer of
// `length` bytes held only for this call; `name` is one that isSafeMemberName
// accepts. The bytes go to a temporary file beside the name, renamed over it once
// complete: a file that stood at the name is replaced only then, and is left as
// it was after ShortRead, WriteFailed or a run killed part-way. A symbolic link
// or a directory at the name is refused (NotCreated, errno ELOOP or EISDIR), and
// so is the data file itself (IsDataFile).
MemberResult writeMember(std::FILE* data, int dirFd, const char* name, std::uint32_t length);

}  // namespace macdata
