#pragma once
// The Macintosh game data file: an 8-byte header, a table of 40-byte file records
// and the members' bytes, all at offsets the header and the records give.
//
//   header  [ 0..3 recordsOffset ][ 4..7 recordsLength ]         32-bit big-endian
//   record  [ 0..3 offset ][ 4..7 length ][ 8..39 name, NUL-terminated within ]
//
// The table and the members may lie anywhere in the file, in any order, even
// overlapping; all that is required of each is that it ends within the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace macdata {

constexpr std::size_t headerSize = 8;
constexpr std::size_t recordSize = 40;
constexpr std::size_t nameSize = 32;

std::uint32_t readBE32(const std::uint8_t* p);

struct DataFileHeader {
    std::uint32_t recordsOffset = 0;  // where the first file record starts
    std::uint32_t recordsLength = 0;  // bytes of the table; a valid one is a multiple of recordSize
};

struct FileRecord {
    std::uint32_t offset = 0;  // the member's first byte
    std::uint32_t length = 0;  // the member's length in bytes
    // As stored: the bytes up to a NUL, which a valid record has within these 32.
    // Not NUL-terminated in itself, so print it with a precision of nameSize.
    std::array<char, nameSize> name{};
};

DataFileHeader parseHeader(std::span<const std::uint8_t, headerSize> bytes);
FileRecord parseRecord(std::span<const std::uint8_t, recordSize> bytes);

// True when `length` bytes from `offset` end at or before `fileSize`. The sum is
// formed in 64 bits, so no pair of 32-bit fields can wrap round and pass.
bool liesWithin(std::uint32_t offset, std::uint32_t length, std::uint64_t fileSize);

// Lowers `name` in place: from the first byte up to a NUL or the 32nd byte,
// 'A'-'Z' become 'a'-'z' and every other byte stays as it is (bytes above 0x7F
// included, as no character set is applied). Returns whether a NUL was met.
bool lowerName(std::array<char, nameSize>& name);

}  // namespace macdata
