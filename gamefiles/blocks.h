#pragma once
// Resource files are trees of blocks:
//   [ tag: 4 bytes of ASCII ][ size: 32-bit big-endian, counting these 8 bytes ][ body ]
// A container's body is a sequence of child blocks that fills it exactly. Whole files
// may be encrypted by XOR with one key byte (0x69 or none), found from the first block.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gamefiles {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t headerSize = 8;

constexpr std::uint32_t tagOf(std::string_view name) {
    return std::uint32_t(static_cast<unsigned char>(name[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(name[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(name[2])) << 8 | std::uint32_t(static_cast<unsigned char>(name[3]));
}

// Readers that the caller has bounds-checked: `at` + width lies within `bytes`.
std::uint16_t readLE16(Bytes bytes, std::size_t at);
std::uint32_t readLE32(Bytes bytes, std::size_t at);
std::uint32_t readBE32(Bytes bytes, std::size_t at);

// A block as it stands in its file: where its tag is and how long it says it is.
// The size is as read; whether it fits its parent is for the walker to judge.
struct BlockHeader {
    std::uint32_t tag = 0;
    std::size_t offset = 0;  // of the tag, from the start of the file
    std::uint32_t size = 0;  // the whole block, header included
};

// The header at `offset`; nothing when fewer than 8 bytes are left before `end`.
std::optional<BlockHeader> readHeader(Bytes file, std::size_t offset, std::size_t end);

// The XOR key that makes the first block of `file` a block: 0 or 0x69. A key under which
// the first tag is one of `knownTags` wins; otherwise one under which it is four capital
// letters or digits, the one whose size fits the file first, key 0 on a tie. Nothing
// when neither key gives such a tag, or the file is shorter than a header.
std::optional<std::uint8_t> findXorKey(Bytes file, std::initializer_list<std::string_view> knownTags);

// XORs every byte with `key`.
void applyXorKey(std::span<std::uint8_t> file, std::uint8_t key);

// The bytes of a tag as text that cannot steer a terminal: printable ASCII stays, a
// backslash and a double quote are escaped, every other byte is written "\xNN".
std::string printableTag(Bytes tagBytes);

}  // namespace gamefiles
