#pragma once
// A cruncher: the inverse of the decruncher, for building test streams.
//
// The decruncher rebuilds its output from the last byte towards the first, taking
// bits from the end of the file backwards. CrunchWriter records commands in the
// order the decruncher meets them (so the first command makes the output's last
// bytes) and packs their bits into the word layout:
//   [ lead bytes ][ word m ] ... [ word 1 ][ first word: data bits + marker ][ size ]
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/files.h"

namespace testsupport {

// The rows of the code tree.
enum class CrunchRow {
    ShortLiteral,  // 0 0, 3-bit n: n + 1 literal bytes
    Copy2,         // 0 1, 8-bit distance
    Copy3,         // 1 0 0, 9-bit distance
    Copy4,         // 1 0 1, 10-bit distance
    LongCopy,      // 1 1 0, 8-bit n, 12-bit distance: n + 1 bytes
    LongLiteral,   // 1 1 1, 8-bit n: n + 9 literal bytes
};
constexpr std::size_t crunchRowCount = 6;

class CrunchWriter {
public:
    // Appends a field of `width` bits, most significant bit first.
    CrunchWriter& bits(std::uint32_t value, int width);
    // A literal run; the first byte given is the highest in the output.
    CrunchWriter& literal(const Bytes& bytesHighFirst);
    CrunchWriter& copy(CrunchRow row, std::uint32_t length, std::uint32_t distance);

    // The crunched file: `leadBytes` junk bytes first (never read by the decruncher),
    // then the bit words and the trailer giving `unpackedSize`.
    Bytes finish(std::uint32_t unpackedSize, std::size_t leadBytes = 0) const;

    std::size_t bitCount() const { return bits_.size(); }
    const std::array<std::size_t, crunchRowCount>& rowsUsed() const { return rows_; }

private:
    std::vector<bool> bits_;  // in the order the decruncher takes them
    std::array<std::size_t, crunchRowCount> rows_{};
};

struct CrunchOptions {
    int maxChain = 64;           // match candidates tried per position; 0 gives literals only
    std::size_t leadBytes = 0;   // junk bytes before the first word
};

struct Crunched {
    Bytes file;
    std::array<std::size_t, crunchRowCount> rowsUsed{};
};

// Text-like sample data: words from a small vocabulary, runs of one byte, random
// stretches and repeats from up to 4000 bytes back, so every row and distance width turns up.
Bytes structuredSample(std::size_t size, std::uint32_t seed);

// Crunches `data` with greedy matching over the 4095-byte window.
Crunched crunch(const Bytes& data, const CrunchOptions& options = {});

}  // namespace testsupport
