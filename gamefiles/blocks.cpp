/*
 * Decodes integers and block headers from raw bytes and works out which key byte, if any, a whole
 * file was XORed with. The key is judged from the first eight bytes while they are still
 * encrypted, so it has to be found and applied before readHeader can give meaningful tags and
 * sizes for such a file. No state is kept between calls.
 */
#include "gamefiles/blocks.h"

#include <cstdio>

namespace gamefiles {

std::uint16_t readLE16(Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t readLE32(Bytes bytes, std::size_t at) {
    // Each byte is widened before its shift: 0x80 or more moved up 24 bits would not fit a signed
    // int.
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

std::uint32_t readBE32(Bytes bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           std::uint32_t{bytes[at + 3]};
}

std::optional<BlockHeader> readHeader(Bytes file, std::size_t offset, std::size_t end) {
    // The offset is compared with the end first, since end - offset is unsigned and would
    // otherwise wrap to a huge value that passes the length test.
    if (end > file.size() || offset > end || end - offset < headerSize) return std::nullopt;
    return BlockHeader{readBE32(file, offset), offset, readBE32(file, offset + 4)};
}

namespace {

bool capitalOrDigit(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::uint8_t> findXorKey(Bytes file, std::initializer_list<std::string_view> knownTags) {
    if (file.size() < headerSize) return std::nullopt;
    constexpr std::uint8_t keys[] = {0x00, 0x69};
    for (const std::uint8_t key : keys) {
        for (const std::string_view known : knownTags) {
            bool same = true;
            for (std::size_t i = 0; i < 4; ++i) same = same && (file[i] ^ key) == static_cast<std::uint8_t>(known[i]);
            if (same) return key;
        }
    }
    // No known tag matched, so the look of the tag decides. Both keys can pass: '0' (0x30) XORed
    // with 0x69 is 'Y' (0x59), which is why the size is weighed too.
    std::optional<std::uint8_t> chosen;
    for (const std::uint8_t key : keys) {
        bool tagLike = true;
        for (std::size_t i = 0; i < 4; ++i) tagLike = tagLike && capitalOrDigit(static_cast<std::uint8_t>(file[i] ^ key));
        if (!tagLike) continue;
        std::uint32_t size = 0;
        for (std::size_t i = 4; i < 8; ++i) size = size << 8 | static_cast<std::uint8_t>(file[i] ^ key);
        if (size >= headerSize && size <= file.size()) return key;
        // The tag fits but the size does not, as in a truncated file; the first such key is the
        // fallback.
        if (!chosen) chosen = key;
    }
    return chosen;
}

void applyXorKey(std::span<std::uint8_t> file, std::uint8_t key) {
    if (key == 0) return;
    for (std::uint8_t& b : file) b = static_cast<std::uint8_t>(b ^ key);
}

std::string printableTag(Bytes tagBytes) {
    std::string text;
    for (const std::uint8_t b : tagBytes) {
        if (b == '\\' || b == '"') {
            text += '\\';
            text += static_cast<char>(b);
        } else if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(b));
            text += escaped;
        }
    }
    return text;
}

}  // namespace gamefiles
