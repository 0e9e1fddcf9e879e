#include "decrunch/decrunch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace decrunch {

namespace {

// Crunched file, read from its end; all words are 32-bit big-endian:
//   [ N % 4 unread ][ ...bit words... ][ first bit word: N-8..N-5 ][ unpacked size: N-4..N-1 ]
// The first bit word's highest set bit is a marker; the bits below it are data.
// Every earlier word holds 32 data bits. Bits leave a word from bit 0 upward, and a
// field of several bits is assembled most significant bit first.
//
// Code tree, bits in the order taken:
//   0 0   3-bit n                      literal run of n + 1 bytes
//   0 1   8-bit distance               copy of 2 bytes
//   1 0 0 9-bit distance               copy of 3 bytes
//   1 0 1 10-bit distance              copy of 4 bytes
//   1 1 0 8-bit n, 12-bit distance     copy of n + 1 bytes
//   1 1 1 8-bit n                      literal run of n + 9 bytes, 8 bits each
constexpr std::size_t trailerSize = 8;

std::uint32_t readBE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// The bit stream as bytes. Bits leave a big-endian word from its bit 0, the lowest bit
// of its last byte, so after the first word's data bits the stream runs through the
// bytes from N-9 down to byte 0, each byte's bits from bit 0 upward. A byte with its
// bits reversed therefore holds its 8 bits in the order taken, the first at bit 7.
constexpr std::uint8_t reversedByte(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0x55) << 1 | ((b >> 1) & 0x55));
    b = static_cast<std::uint8_t>((b & 0x33) << 2 | ((b >> 2) & 0x33));
    return static_cast<std::uint8_t>(b << 4 | b >> 4);
}

// The 8 bytes before `p`, which hold stream bytes already reversed, as 64 stream
// bits, p[-1]'s first at bit 63.
std::uint64_t bitsBefore(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p - 8, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The four bytes of `v` at p[0..3], lowest first: the literal bytes b0 b1 b2 b3,
// taken in that order from the top of `v`, land at p[3], p[2], p[1] and p[0].
void storeLowFirst(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Sixteen output bytes from `from` to `to`; the two ranges must not overlap.
void move16(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t v[16];
    std::memcpy(v, from, 16);
    std::memcpy(to, v, 16);
}

// Eight output bytes from `from` to `to`; the two ranges must not overlap.
void move8(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t v;
    std::memcpy(&v, from, 8);
    std::memcpy(to, &v, 8);
}

// A command's code and count fields, read through their first 11 bits (the longest
// code with its count: 1 1 x and 8 bits). Each entry depends only on the code and
// count bits, so the bits after a short code may be anything, zeros included.
struct CommandCode {
    std::uint8_t bits;           // bits of the command's fields: code, count, distance
    std::uint8_t distanceWidth;  // the last of them; 0 for a literal run
    std::uint16_t length;        // bytes produced
};
constexpr int codeBits = 11;

constexpr auto commandCodes = [] {
    std::array<CommandCode, std::size_t{1} << codeBits> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto count3 = static_cast<std::uint16_t>((i >> 6) & 7);  // after 0 0
        const auto count8 = static_cast<std::uint16_t>(i & 0xFF);       // after 1 1 x
        switch (i >> 8) {
        case 0: case 1: table[i] = {5, 0, static_cast<std::uint16_t>(count3 + 1)}; break;  // 0 0 nnn
        case 2: case 3: table[i] = {2 + 8, 8, 2}; break;                                   // 0 1
        case 4: table[i] = {3 + 9, 9, 3}; break;                                           // 1 0 0
        case 5: table[i] = {3 + 10, 10, 4}; break;                                         // 1 0 1
        case 6: table[i] = {11 + 12, 12, static_cast<std::uint16_t>(count8 + 1)}; break;   // 1 1 0 n
        default: table[i] = {11, 0, static_cast<std::uint16_t>(count8 + 9)}; break;        // 1 1 1 n
        }
    }
    return table;
}();

constexpr std::size_t longestRun = 264;
constexpr std::size_t longestCopy = 256;
constexpr int longestCopyCommandBits = 3 + 8 + 12;
constexpr int longestCommandBits = 3 + 8 + 8 * static_cast<int>(longestRun);

// For a copy at a distance d below 8, a multiple of d that is at least 8: the output
// of such a copy repeats every d bytes, so once (stride - d) bytes are made one at a
// time, every later byte equals the one `stride` above it and moves 8 at a time.
constexpr std::uint8_t shortDistanceStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// The fast loop runs only while no command can reach either end of a buffer:
// - input: a command takes at most longestCommandBits bits, and the buffer runs at
//   most 8 bytes ahead of them; each refill reads the 8 bytes below that. Staying
//   clear of the first 4 bytes keeps it off the N % 4 bytes that are never read.
// - output: literals are stored up to 8 bytes and copies 8 or 16 bytes at a time (a
//   short copy always 16), so a command may write up to 15 bytes below its own, never
//   more than longestRun + 7 bytes below outPos. Those bytes are not produced yet; later
//   commands overwrite them.
//   It also means no run or copy is longer than what is left to produce.
constexpr std::size_t fastInputMargin = (longestCommandBits + 7) / 8 + 8 + 8 + 4;
constexpr std::size_t fastOutputMargin = longestRun + 8;
static_assert(longestRun + 7 < fastOutputMargin && longestCopy + 15 < fastOutputMargin,
              "the fast loop relies on every command fitting the output");
static_assert(longestCopyCommandBits <= 56, "one refill per command must cover a copy's fields");

// A copy reaches at most 4095 bytes above the byte it writes: a streamed window keeps
// this much of the output it has handed on.
constexpr std::size_t history = 4096;
static_assert(smallestWindow >= history + 2 * fastOutputMargin);

// State between two commands:
//   buffer      the `count` bits not yet taken, in the order taken: the next at bit 63.
//               Below them the fast loop may leave the stream's next bits (a refill ORs
//               the same bits in again); the careful loop keeps zeros there.
//   next        the stream byte after the buffer's bits is next[-1]; no byte below
//               `lowest` is read (the N % 4 bytes before the lowest whole word)
//   outPos      bytes still to produce; the next one goes to dst[-1]
//   validTop    [dst, validTop) are output bytes a copy may read: a copy's first source,
//               dst[distance - 1], must lie below it
//   pendingTop  [dst, pendingTop) are produced but not yet handed to the sink
// With no sink the window is the whole output, and dst - windowStart is outPos.
struct Decoder {
    const std::uint8_t* next;
    const std::uint8_t* lowest;
    std::uint8_t* windowStart;
    std::uint8_t* windowTop;
    std::uint8_t* dst;
    std::uint8_t* validTop;
    std::uint8_t* pendingTop;
    std::size_t outPos;
    std::uint64_t buffer;
    int count;
    OutputSink* sink;

    // As many whole bytes as fit, none from below `lowest`.
    void refillCareful() {
        while (count <= 56 && next > lowest) {
            --next;
            buffer |= static_cast<std::uint64_t>(reversedByte(*next)) << (56 - count);
            count += 8;
        }
    }
    // The next `width` (1 to 32) bits as a value, without taking them.
    std::uint32_t peek(int width) const { return static_cast<std::uint32_t>(buffer >> (64 - width)); }
    void skip(int width) {
        buffer <<= width;
        count -= width;
    }
    // Bytes the window has below dst; with no sink, the whole rest of the output.
    std::size_t room() const { return std::min(outPos, static_cast<std::size_t>(dst - windowStart)); }

    // Hands the produced bytes to the sink.
    bool flush() {
        if (sink == nullptr || pendingTop == dst) return true;
        if (!sink->put(outPos, {dst, static_cast<std::size_t>(pendingTop - dst)})) return false;
        pendingTop = dst;
        return true;
    }
    // Flushes, then moves the last `history` bytes produced to the window's top, so the
    // rest of the window is free again.
    bool makeRoom() {
        if (!flush()) return false;
        const std::size_t keep = std::min(history, static_cast<std::size_t>(windowTop - dst));
        std::memmove(windowTop - keep, dst, keep);
        dst = windowTop - keep;
        pendingTop = dst;
        validTop = windowTop;
        return true;
    }

    Expansion fastLoop();
    Expansion carefulLoop();
};

// The fast loop over one piece of reversed stream bytes, `from` just past the last
// one. Returns false on a stream error, with the state at the start of the failing
// command; true when a margin is reached.
bool fastCommands(Decoder& d, const std::uint8_t* reversed, const std::uint8_t*& from) {
    const std::uint8_t* const inputFloor = reversed + fastInputMargin;
    const std::size_t room = d.room();
    if (room < fastOutputMargin || from < inputFloor) return true;
    // The state in locals: stores through `dst` may alias any object, members included,
    // and would otherwise make the compiler reload them after every store.
    std::uint64_t buffer = d.buffer;
    int count = d.count;
    std::uint8_t* dst = d.dst;
    std::uint8_t* const start = dst;
    // The loop runs while dst is at or above outputFloor: fastOutputMargin bytes of room.
    std::uint8_t* const outputFloor = dst - (room - fastOutputMargin);
    const std::uint8_t* const validTop = d.validTop;
    const std::uint8_t* at = from;
    // At least 56 bits held, in whole bytes, from the reversed bytes before `at`.
    const auto refillFast = [&] {
        buffer |= bitsBefore(at) >> count;
        at -= (63 - count) >> 3;
        count |= 56;
    };
    const auto peek = [&](int width) { return static_cast<std::uint32_t>(buffer >> (64 - width)); };
    const auto skip = [&](int width) {
        buffer <<= width;
        count -= width;
    };
    const auto save = [&] {
        d.buffer = buffer;
        d.count = count;
        d.outPos -= static_cast<std::size_t>(start - dst);
        d.dst = dst;
        from = at;
    };
    refillFast();
    // Each command starts with at least 24 bits held, enough for its code, count and
    // distance: the refill that follows does not change them, so the command is
    // decoded while the refill is still under way.
    while (dst >= outputFloor && at >= inputFloor) {
        const CommandCode code = commandCodes[buffer >> (64 - codeBits)];
        refillFast();
        const std::size_t length = code.length;

        if (code.distanceWidth == 0) {
            if (length <= 6) {
                // The code and at most 48 bits of bytes in the 56 held: the run goes
                // out in one store, and its bits are taken with the code's.
                std::uint64_t v = buffer << 5;
                if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
                std::memcpy(dst - 8, &v, 8);
                skip(5 + 8 * static_cast<int>(length));
                refillFast();
                dst -= length;
                continue;
            }
            skip(code.bits);
            // Four literal bytes per store: the top 32 bits go out whole, and only the
            // bytes that belong to the run are taken.
            if (length <= 8) {
                const std::size_t first = std::min<std::size_t>(length, 4);
                storeLowFirst(dst - 4, peek(32));
                skip(8 * static_cast<int>(first));
                refillFast();
                storeLowFirst(dst - 8, peek(32));
                skip(8 * static_cast<int>(length - first));
                dst -= length;
                continue;
            }
            // Longer runs 7 bytes per store, from the 56 bits a refill holds at least.
            std::uint8_t* p = dst;
            dst -= length;
            std::size_t left = length;
            refillFast();
            for (;;) {
                std::uint64_t v = buffer;
                if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
                std::memcpy(p - 8, &v, 8);
                if (left <= 7) {
                    skip(8 * static_cast<int>(left));
                    refillFast();  // the next command's 24 bits
                    break;
                }
                skip(56);
                refillFast();
                p -= 7;
                left -= 7;
            }
            continue;
        }

        // A copy's fields come from the bits held: the code, then the distance. A
        // copy takes at most 23 of the 56 bits, leaving the next command its 24.
        const std::size_t distance = peek(code.bits) & ((1u << code.distanceWidth) - 1);
        // The first source byte, dst[distance - 1], must be one produced already;
        // distance 0 would read the very byte being written. Such a stream is an
        // error either way: the careful loop finds it again and fails.
        if (distance == 0 || distance > static_cast<std::size_t>(validTop - dst)) {
            save();
            return false;
        }
        skip(code.bits);
        std::uint8_t* p = dst;
        dst -= length;
        if (distance >= length) {
            // The sources lie wholly above the copy, in bytes this command does not
            // change: 16 bytes move in two blocks whatever the length, and what lands
            // below the copy is overwritten by later commands.
            move8(p - 8, p - 8 + distance);
            move8(p - 16, p - 16 + distance);
            if (length > 16) {
                p -= 16;
                do {
                    p -= 16;
                    move16(p, p + distance);
                } while (p > dst);
            }
            continue;
        }
        if (distance >= 8) {
            // Each block's source lies wholly above it, in bytes that are final already.
            do {
                p -= 8;
                move8(p, p + distance);
            } while (p > dst);
            continue;
        }
        if ((distance & (distance - 1)) == 0) {
            // Distances 1, 2 and 4 divide 8: every 8 bytes of the copy are the same,
            // the `distance` bytes above it repeated.
            std::uint64_t pattern;
            if (distance == 1) {
                pattern = p[0] * 0x0101010101010101u;
            } else if (distance == 2) {
                std::uint16_t two;
                std::memcpy(&two, p, 2);
                pattern = two * 0x0001000100010001u;
            } else {
                std::uint32_t four;
                std::memcpy(&four, p, 4);
                pattern = four * 0x0000000100000001u;
            }
            do {
                p -= 8;
                std::memcpy(p, &pattern, 8);
            } while (p > dst);
            continue;
        }
        const std::size_t step = shortDistanceStride[distance];
        const std::size_t lead = std::min(length, step - distance);
        for (std::size_t i = 0; i < lead; ++i) {
            --p;
            *p = p[distance];
        }
        while (p > dst) {
            p -= 8;
            move8(p, p + step);
        }
    }
    save();
    return true;
}

// Every command while both buffers have room to spare: one refill per command that
// needs no test, multi-byte stores, and no bounds checks that the margins make
// redundant. Stops on a stream error or when a margin is reached, leaving the rest
// (and the checks that stream errors need) to the careful loop. A streamed window
// that fills is handed on and emptied, and the loop goes on.
//
// The stream bytes go through a buffer on the stack a few KiB at a time, each byte
// reversed once, so that a refill is a plain load. Consecutive pieces overlap by
// what a command may still need of the one before.
Expansion Decoder::fastLoop() {
    constexpr std::size_t piece = 8192;
    static_assert(piece > 2 * fastInputMargin);
    std::uint8_t reversed[piece];
    while (outPos >= fastOutputMargin && static_cast<std::size_t>(next - lowest) >= fastInputMargin) {
        const std::size_t n = std::min(piece, static_cast<std::size_t>(next - lowest));
        const std::uint8_t* const low = next - n;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {  // 8 bytes at a time: each byte's bits reversed in place
            std::uint64_t v;
            std::memcpy(&v, low + i, 8);
            v = (v & 0x5555555555555555u) << 1 | ((v >> 1) & 0x5555555555555555u);
            v = (v & 0x3333333333333333u) << 2 | ((v >> 2) & 0x3333333333333333u);
            v = (v & 0x0F0F0F0F0F0F0F0Fu) << 4 | ((v >> 4) & 0x0F0F0F0F0F0F0F0Fu);
            std::memcpy(reversed + i, &v, 8);
        }
        for (; i < n; ++i) reversed[i] = reversedByte(low[i]);
        const std::uint8_t* from = reversed + n;
        bool sound = true;
        for (;;) {
            sound = fastCommands(*this, reversed, from);
            // Stopped by a full window, not by the end of the output or the piece.
            if (!sound || sink == nullptr || outPos < fastOutputMargin ||
                static_cast<std::size_t>(dst - windowStart) >= fastOutputMargin)
                break;
            if (!makeRoom()) return Expansion::SinkFailed;
        }
        next = low + (from - reversed);
        // After a stream error, or in the last piece, the rest is the careful loop's.
        if (!sound || n < piece) break;
    }
    return Expansion::Done;
}

// The same commands one field and one byte at a time, with every check, for the
// last few hundred bytes at either end.
Expansion Decoder::carefulLoop() {
    // From here on, no bits but the held ones below the top `count`.
    buffer = count == 0 ? 0 : buffer & ~(~std::uint64_t{0} >> count);
    while (outPos > 0) {
        // A full window is emptied first; near the output's end the window has room.
        const auto windowRoom = static_cast<std::size_t>(dst - windowStart);
        if (sink != nullptr && windowRoom < longestRun && windowRoom < outPos && !makeRoom())
            return Expansion::SinkFailed;
        refillCareful();
        const CommandCode code = commandCodes[buffer >> (64 - codeBits)];
        // The bits past a short code may be the zeros below the held bits; the entry
        // does not depend on them, but the code and count must have arrived.
        const int countedBits = code.bits - code.distanceWidth;
        if (countedBits > count) return Expansion::StreamError;
        skip(countedBits);
        const std::size_t length = code.length;
        // A run or copy longer than what is left to produce would write below byte 0.
        if (length > outPos) return Expansion::StreamError;

        if (code.distanceWidth == 0) {
            for (std::size_t i = 0; i < length; ++i) {
                if (count < 8) {
                    refillCareful();
                    if (count < 8) return Expansion::StreamError;  // the input ran out
                }
                *--dst = static_cast<std::uint8_t>(peek(8));
                --outPos;
                skip(8);
            }
            continue;
        }

        // After the refill above, a copy's fields are all held unless the input ran out.
        if (code.distanceWidth > count) return Expansion::StreamError;
        const std::size_t distance = peek(code.distanceWidth);
        skip(code.distanceWidth);
        if (distance == 0 || distance > static_cast<std::size_t>(validTop - dst)) return Expansion::StreamError;
        // Byte by byte: with distance < length the copy reads its own output.
        for (std::size_t i = 0; i < length; ++i) {
            --dst;
            *dst = dst[distance];
        }
        outPos -= length;
    }
    return flush() ? Expansion::Done : Expansion::SinkFailed;
}

// Sets up the bit reader over `input`, whose trailer has been checked.
Decoder startDecoder(std::span<const std::uint8_t> input, std::span<std::uint8_t> window, OutputSink* sink) {
    const std::size_t firstWordPos = input.size() - trailerSize;
    const std::uint32_t firstWord = readBE32(input.data() + firstWordPos);
    // A word of 0 or 1 has its marker at bit 0 or none at all: no data bits. The
    // data bits are the low ones, taken from bit 0 up: reversed, they go to the top.
    const int dataBits = firstWord > 1 ? static_cast<int>(std::bit_width(firstWord)) - 1 : 0;
    std::uint64_t firstBits = 0;
    for (int i = 0; i < dataBits; ++i) firstBits |= std::uint64_t{(firstWord >> i) & 1} << (63 - i);
    std::uint8_t* const top = window.data() + window.size();
    return Decoder{input.data() + firstWordPos,
                   input.data() + firstWordPos % 4,
                   window.data(),
                   top,
                   top,
                   top,
                   top,
                   unpackedSize(input),
                   firstBits,
                   dataBits,
                   sink};
}

Expansion expand(Decoder& d) {
    const Expansion fast = d.fastLoop();
    return fast == Expansion::Done ? d.carefulLoop() : fast;
}

}  // namespace

std::uint32_t unpackedSize(std::span<const std::uint8_t> input) {
    if (input.size() < trailerSize) return 0;
    return readBE32(input.data() + input.size() - 4);
}

std::uint64_t largestUnpackedSize(std::size_t inputSize) {
    if (inputSize < trailerSize) return 0;
    // At most 31 data bits in the first word, 32 in every whole word before it.
    const std::uint64_t bits = 31 + std::uint64_t{32} * ((inputSize - trailerSize) / 4);
    return (bits / longestCopyCommandBits + 1) * 256;
}

bool decrunch(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    // An input shorter than the trailer has no unpacked size to trust.
    if (input.size() < trailerSize || output.size() != unpackedSize(input)) return false;
    Decoder d = startDecoder(input, output, nullptr);
    return expand(d) == Expansion::Done;
}

Expansion decrunchInto(std::span<const std::uint8_t> input, std::span<std::uint8_t> window, OutputSink& sink) {
    if (input.size() < trailerSize || window.size() < smallestWindow) return Expansion::StreamError;
    Decoder d = startDecoder(input, window, &sink);
    return expand(d);
}

}  // namespace decrunch
