/*
 * Turns raw big-endian bytes into header and record fields without judging them; callers then test
 * ranges with liesWithin and the name's ending with lowerName.
 */
#include "macdata/mac_data.h"

namespace macdata {

std::uint32_t readBE32(const std::uint8_t* p) {
    // Each byte is widened before shifting, since 0x80 or more shifted by 24 would not fit a
    // signed int; 00 00 01 2C gives 300.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

DataFileHeader parseHeader(std::span<const std::uint8_t, headerSize> bytes) {
    DataFileHeader header;
    header.recordsOffset = readBE32(bytes.data());
    header.recordsLength = readBE32(bytes.data() + 4);
    return header;
}

FileRecord parseRecord(std::span<const std::uint8_t, recordSize> bytes) {
    FileRecord record;
    record.offset = readBE32(bytes.data());
    record.length = readBE32(bytes.data() + 4);
    for (std::size_t i = 0; i < nameSize; ++i) record.name[i] = static_cast<char>(bytes[8 + i]);
    return record;
}

bool liesWithin(std::uint32_t offset, std::uint32_t length, std::uint64_t fileSize) {
    // Offset 0xFFFFFFFF with length 1 gives 0x100000000, not 0; an empty range at exactly fileSize
    // passes.
    return std::uint64_t{offset} + std::uint64_t{length} <= fileSize;
}

bool lowerName(std::array<char, nameSize>& name) {
    for (char& c : name) {
        if (c == '\0') return true;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // All 32 bytes are already lowered here, but the name is no C string.
    return false;
}

}  // namespace macdata
