/*
 * Compresses bytes into the bit stream a decruncher reads backwards, and makes sample data to
 * compress. crunch walks its input from the last byte to the first, turning repeats into copies of
 * bytes at higher positions and gathering the rest as pending literals, which must reach the
 * writer before the next copy to keep the output order. CrunchWriter records single bits, and
 * finish packs them into words at the end, because the first word's share depends on the total.
 */
#include "support/cruncher.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

namespace testsupport {

// A value must fit its width, as bits above it are not recorded. bits(5, 3) appends 1, 0, 1.
CrunchWriter& CrunchWriter::bits(std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
    return *this;
}

CrunchWriter& CrunchWriter::literal(const Bytes& bytesHighFirst) {
    const std::size_t n = bytesHighFirst.size();
    // Each row stores the length less its smallest, so 3 bits cover 1 to 8 and 8 bits cover 9 to
    // 264. A run of 10 bytes stores 1.
    if (n >= 1 && n <= 8) {
        bits(0, 2).bits(static_cast<std::uint32_t>(n - 1), 3);
        ++rows_[static_cast<std::size_t>(CrunchRow::ShortLiteral)];
    } else if (n >= 9 && n <= 264) {
        bits(1, 1).bits(3, 2).bits(static_cast<std::uint32_t>(n - 9), 8);
        ++rows_[static_cast<std::size_t>(CrunchRow::LongLiteral)];
    } else {
        throw std::invalid_argument("literal run of 1 to 264 bytes");
    }
    for (auto b : bytesHighFirst) bits(b, 8);
    return *this;
}

// Only LongCopy stores its length, less one, for 1 to 256 bytes; the other rows imply it and
// ignore the argument. distance must be at least 1 and fit the row's field.
CrunchWriter& CrunchWriter::copy(CrunchRow row, std::uint32_t length, std::uint32_t distance) {
    switch (row) {
    case CrunchRow::Copy2: bits(1, 2).bits(distance, 8); break;
    case CrunchRow::Copy3: bits(1, 1).bits(0, 2).bits(distance, 9); break;
    case CrunchRow::Copy4: bits(1, 1).bits(1, 2).bits(distance, 10); break;
    case CrunchRow::LongCopy: bits(1, 1).bits(2, 2).bits(length - 1, 8).bits(distance, 12); break;
    default: throw std::invalid_argument("not a copy row");
    }
    ++rows_[static_cast<std::size_t>(row)];
    return *this;
}

Bytes CrunchWriter::finish(std::uint32_t unpackedSize, std::size_t leadBytes) const {
    // The first word takes the first k bits below its marker, every other word 32.
    const std::size_t total = bits_.size();
    // With 70 bits the first word carries 6 and two full words follow. With a multiple of 32, or
    // no bits, it is just the marker, value 1.
    const std::size_t firstBits = total % 32;
    const std::size_t fullWords = total / 32;
    std::vector<std::uint32_t> words;  // words[0] is the first word, words[j] lies 4*j bytes before it
    std::uint32_t first = 1u << firstBits;
    for (std::size_t i = 0; i < firstBits; ++i)
        if (bits_[i]) first |= 1u << i;
    words.push_back(first);
    for (std::size_t w = 0; w < fullWords; ++w) {
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 32; ++i)
            if (bits_[firstBits + 32 * w + i]) word |= 1u << i;
        words.push_back(word);
    }
    Bytes out(leadBytes, 0xEE);
    auto put = [&out](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    // Words go out last to first, since the reader starts at the end of the file and steps down 4
    // bytes for each refill.
    for (std::size_t j = words.size(); j-- > 0;) put(words[j]);
    put(unpackedSize);
    return out;
}

namespace {

constexpr std::size_t window = 4095;  // the largest distance a 12-bit field holds

// Picks the row for a copy of `length` at `distance`, or false when a literal is cheaper.
bool copyRow(std::size_t length, std::size_t distance, CrunchRow& row) {
    // A match too far for its row, such as length 3 at distance 600, is refused; crunch then takes
    // one literal byte and searches again one position lower.
    if (length == 2 && distance <= 255) row = CrunchRow::Copy2;
    else if (length == 3 && distance <= 511) row = CrunchRow::Copy3;
    else if (length == 4 && distance <= 1023) row = CrunchRow::Copy4;
    else if (length >= 4) row = CrunchRow::LongCopy;  // 23 bits against 8 a byte
    else return false;
    return true;
}

}  // namespace

Crunched crunch(const Bytes& data, const CrunchOptions& options) {
    CrunchWriter writer;
    const std::size_t n = data.size();
    // head: per 2-byte key, the lowest position already produced with that key;
    // prev: for a position, the next higher one with the same key (a ring over the window).
    std::vector<std::int64_t> head(65536, -1);
    // An entry is overwritten only by a position 4096 lower, and by then it is out of the window
    // for the bytes still to be produced.
    std::vector<std::int64_t> prev(window + 1, -1);
    auto key = [&data](std::size_t s) { return static_cast<std::size_t>(data[s]) << 8 | data[s - 1]; };
    auto insert = [&](std::size_t s) {
        // Position 0 has no byte below it to complete a key.
        if (s < 1) return;
        std::size_t k = key(s);
        prev[s % (window + 1)] = head[k];
        head[k] = static_cast<std::int64_t>(s);
    };

    Bytes pending;  // literal bytes waiting to be written, highest first
    auto flush = [&]() {
        std::size_t at = 0;
        while (at < pending.size()) {
            std::size_t take = std::min<std::size_t>(264, pending.size() - at);
            writer.literal(Bytes(pending.begin() + static_cast<std::ptrdiff_t>(at),
                                 pending.begin() + static_cast<std::ptrdiff_t>(at + take)));
            at += take;
        }
        pending.clear();
    };

    // p: bytes still to produce; the next one is data[p - 1].
    std::size_t p = n;
    while (p > 0) {
        const std::size_t c = p - 1;
        std::size_t bestLength = 0, bestDistance = 0;
        if (c >= 1 && options.maxChain > 0) {
            const std::size_t maxLength = std::min<std::size_t>(256, p);
            int tries = 0;
            // Positions are inserted from high to low, so the chain runs from the nearest
            // candidate to the farthest, and the first one beyond the window ends the search.
            for (std::int64_t s = head[key(c)]; s >= 0 && tries < options.maxChain;
                 s = prev[static_cast<std::size_t>(s) % (window + 1)], ++tries) {
                const std::size_t src = static_cast<std::size_t>(s);
                if (src - c > window) break;
                // The source may run into bytes this copy itself produces: six equal bytes become
                // one literal and a copy of 5 at distance 1.
                std::size_t length = 0;
                while (length < maxLength && data[c - length] == data[src - length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = src - c;
                    if (length == maxLength) break;
                }
            }
        }
        CrunchRow row;
        std::size_t produced;
        if (bestLength >= 2 && copyRow(bestLength, bestDistance, row)) {
            flush();
            writer.copy(row, static_cast<std::uint32_t>(bestLength), static_cast<std::uint32_t>(bestDistance));
            produced = bestLength;
        } else {
            pending.push_back(data[c]);
            if (pending.size() == 264) flush();
            produced = 1;
        }
        // Positions inside a copy are indexed too, but only after the search, so none finds itself
        // at distance 0.
        for (std::size_t i = 0; i < produced; ++i) insert(c - i);
        p -= produced;
    }
    flush();
    Crunched result;
    result.file = writer.finish(static_cast<std::uint32_t>(n), options.leadBytes);
    result.rowsUsed = writer.rowsUsed();
    return result;
}

Bytes structuredSample(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"the ", "script ", "room ", "actor ", "verb ", "\n", "costume ", "sound "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        switch (rng() % 6) {
        case 0: b.insert(b.end(), static_cast<std::size_t>(rng() % 40 + 1), static_cast<std::uint8_t>(rng())); break;
        case 1:
            // Repeats wait until there are over 100 bytes to draw on; before that the round adds
            // nothing.
            if (b.size() > 100) {
                std::size_t from = b.size() - 1 - rng() % std::min<std::size_t>(b.size() - 1, 4000);
                std::size_t len = rng() % 300 + 1;
                for (std::size_t i = 0; i < len && b.size() < n; ++i) b.push_back(b[from + i]);
            }
            break;
        case 2:
            for (int i = static_cast<int>(rng() % 12); i > 0; --i) b.push_back(static_cast<std::uint8_t>(rng()));
            break;
        default: {
            std::string w = words[rng() % 8];
            b.insert(b.end(), w.begin(), w.end());
        }
        }
    }
    // Runs, random stretches and words may overshoot n; the surplus is cut here.
    b.resize(n);
    return b;
}

}  // namespace testsupport
