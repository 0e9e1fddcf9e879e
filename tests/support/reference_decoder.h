#pragma once
// A plain decoder of crunched files, the reference that the fast one is checked and
// measured against: one field at a time through a 32-bit word, each field's bits
// reversed through a byte table, copies one byte at a time. It follows the format's
// description step by step, and is not tuned in any way.
//
// It restates the format on purpose, apart from decrunch/: it is the differential
// oracle of the tests and the fuzzer, so it must not share code with what it checks.
// A fault in one decoder then shows as a disagreement instead of being copied into both.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace reference {

// Crunched file, read from its end; all words are 32-bit big-endian:
//   [ N % 4 unread ][ ...bit words... ][ first bit word: N-8..N-5 ][ unpacked size: N-4..N-1 ]
// The first bit word's highest set bit is a marker; the bits below it are data.
// Every earlier word holds 32 data bits. Bits leave a word from bit 0 upward, and a
// field of several bits is assembled most significant bit first.
constexpr std::size_t trailerSize = 8;

inline std::uint32_t readBE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Field values arrive bit-reversed (first bit taken is the most significant);
// reversing the low w bits of the word turns them into the value.
constexpr std::uint8_t reverseByte(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r << 1 | ((b >> i) & 1));
    return r;
}

struct ReversedBytes {
    std::uint8_t v[256];
    constexpr ReversedBytes() : v() {
        for (int i = 0; i < 256; ++i) v[i] = reverseByte(static_cast<std::uint8_t>(i));
    }
};
constexpr ReversedBytes reversed;

constexpr std::uint32_t reverseBits(std::uint32_t bits, int width) {
    std::uint32_t r = static_cast<std::uint32_t>(reversed.v[bits & 0xFF]) << 24 |
                      static_cast<std::uint32_t>(reversed.v[(bits >> 8) & 0xFF]) << 16 |
                      static_cast<std::uint32_t>(reversed.v[(bits >> 16) & 0xFF]) << 8 |
                      static_cast<std::uint32_t>(reversed.v[bits >> 24]);
    return r >> (32 - width);
}

// State between two bits:
//   bitWord  the bitsLeft bits not yet taken; the next one is bit 0
//   wordPos  where bitWord was loaded from; a refill loads wordPos - 4, failing below byte 0
class BitReader {
public:
    BitReader(const std::uint8_t* input, std::size_t size)
        : input_(input), wordPos_(size - trailerSize), bitWord_(readBE32(input + size - trailerSize)) {
        // A word of 0 or 1 has its marker at bit 0 or none at all: no data bits.
        bitsLeft_ = bitWord_ > 1 ? static_cast<int>(std::bit_width(bitWord_)) - 1 : 0;
    }

    // Takes a field of `width` bits (1 to 12); false when the input runs out first.
    bool take(int width, std::uint32_t& value) {
        if (bitsLeft_ >= width) {
            value = reverseBits(bitWord_ & ((1u << width) - 1), width);
            bitWord_ >>= width;
            bitsLeft_ -= width;
            return true;
        }
        // The field straddles a refill: its first bitsLeft bits come from this word.
        int high = bitsLeft_;
        std::uint32_t first = high > 0 ? reverseBits(bitWord_ & ((1u << high) - 1), high) : 0;
        if (wordPos_ < 4) return false;
        wordPos_ -= 4;
        bitWord_ = readBE32(input_ + wordPos_);
        bitsLeft_ = 32;
        int low = width - high;
        std::uint32_t second = reverseBits(bitWord_ & ((1u << low) - 1), low);
        bitWord_ >>= low;
        bitsLeft_ -= low;
        value = first << low | second;
        return true;
    }

private:
    const std::uint8_t* input_;
    std::size_t wordPos_;
    std::uint32_t bitWord_;
    int bitsLeft_;
};


inline bool referenceDecrunch(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    // An input shorter than the trailer has no unpacked size to trust.
    if (input.size() < trailerSize || output.size() != readBE32(input.data() + input.size() - 4)) return false;

    BitReader bits(input.data(), input.size());
    std::uint8_t* out = output.data();
    const std::size_t total = output.size();
    // outPos: bytes still to produce; the next one goes to outPos - 1.
    std::size_t outPos = total;

    while (outPos > 0) {
        std::uint32_t code;
        if (!bits.take(1, code)) return false;
        std::size_t length;
        int distanceWidth = 0;  // 0 for a literal run
        if (code == 0) {
            if (!bits.take(1, code)) return false;
            if (code == 0) {  // 0 0: literal run of 1 to 8 bytes
                std::uint32_t n;
                if (!bits.take(3, n)) return false;
                length = n + 1;
            } else {  // 0 1: copy of 2 bytes, 8-bit distance
                length = 2;
                distanceWidth = 8;
            }
        } else {
            if (!bits.take(2, code)) return false;
            switch (code) {
            case 0: length = 3; distanceWidth = 9; break;    // 1 0 0
            case 1: length = 4; distanceWidth = 10; break;   // 1 0 1
            case 2: {                                        // 1 1 0: copy of 1 to 256 bytes
                std::uint32_t n;
                if (!bits.take(8, n)) return false;
                length = n + 1;
                distanceWidth = 12;
                break;
            }
            default: {                                       // 1 1 1: literal run of 9 to 264 bytes
                std::uint32_t n;
                if (!bits.take(8, n)) return false;
                length = n + 9;
                break;
            }
            }
        }
        // A run or copy longer than what is left to produce would write below byte 0.
        if (length > outPos) return false;

        if (distanceWidth == 0) {
            for (std::size_t i = 0; i < length; ++i) {
                std::uint32_t byte;
                if (!bits.take(8, byte)) return false;
                out[--outPos] = static_cast<std::uint8_t>(byte);
            }
            continue;
        }

        std::uint32_t distance;
        if (!bits.take(distanceWidth, distance)) return false;
        // The first source byte, at outPos - 1 + distance, must be one produced
        // already; distance 0 would read the very byte being written.
        if (distance == 0 || outPos + distance > total) return false;
        // Byte by byte: with distance < length the copy reads its own output.
        for (std::size_t i = 0; i < length; ++i) {
            --outPos;
            out[outPos] = out[outPos + distance];
        }
    }
    return true;
}


}  // namespace reference
