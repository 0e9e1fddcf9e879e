// The fast decoder against the plain reference, on crunched inputs of every shape
// and on damaged ones: both must agree on success, and a success must give the same
// bytes. The fast decoder's margins, multi-byte stores and short-distance strides
// are where it can go wrong; these inputs put commands at every distance from both
// ends of both buffers.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "decrunch/decrunch.h"
#include "support/reference_decoder.h"
#include "support/cruncher.h"
#include "support/files.h"

namespace {

using testsupport::Bytes;
using testsupport::CrunchRow;
using testsupport::CrunchWriter;

struct Outcome {
    bool ok;
    Bytes out;
};

// Output buffers filled beforehand with `fill`: a result that depends on it shows a
// byte that no command wrote.
Outcome fast(const Bytes& input, std::uint8_t fill) {
    Outcome o{false, Bytes(decrunch::unpackedSize(input), fill)};
    o.ok = decrunch::decrunch(input, o.out);
    return o;
}

Outcome slow(const Bytes& input) {
    Outcome o{false, Bytes(decrunch::unpackedSize(input), 0x5C)};
    o.ok = reference::referenceDecrunch(input, o.out);
    return o;
}

void expectSame(const Bytes& input) {
    // Trailers of gigabytes only test the allocator; the reference is slow there too.
    if (decrunch::unpackedSize(input) > (8u << 20)) return;
    const Outcome want = slow(input);
    for (std::uint8_t fill : {0x00, 0xFF}) {
        const Outcome got = fast(input, fill);
        ASSERT_EQ(got.ok, want.ok) << "fill " << int{fill};
        if (want.ok) {
            ASSERT_EQ(got.out, want.out) << "fill " << int{fill};
        }
    }
}

Bytes randomBytes(std::size_t n, std::mt19937& rng) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Long runs of one byte and short repeating patterns: copies at distances 1 to 7,
// the ones the fast decoder widens to a stride.
Bytes shortPatterns(std::size_t n, std::mt19937& rng) {
    Bytes b;
    while (b.size() < n) {
        const std::size_t period = 1 + rng() % 9;
        const std::size_t repeat = 1 + rng() % 600;
        Bytes unit = randomBytes(period, rng);
        for (std::size_t i = 0; i < repeat && b.size() < n; ++i) b.push_back(unit[i % period]);
    }
    return b;
}

TEST(Differential, CrunchedInputsOfEveryShape) {
    std::mt19937 rng(11);
    const std::size_t sizes[] = {0, 1, 5, 8, 63, 64, 255, 256, 271, 272, 273, 300, 511, 600, 1000, 4096, 70000, 300000};
    for (std::size_t size : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            for (std::size_t lead : {0, 1, 2, 3}) {
                SCOPED_TRACE("size " + std::to_string(size) + " kind " + std::to_string(kind) + " lead " +
                             std::to_string(lead));
                Bytes data = kind == 0   ? randomBytes(size, rng)
                             : kind == 1 ? testsupport::structuredSample(size, static_cast<std::uint32_t>(size + lead))
                                         : shortPatterns(size, rng);
                const Bytes file = testsupport::crunch(data, {.maxChain = 32, .leadBytes = lead}).file;
                ASSERT_EQ(fast(file, 0).out, data);
                expectSame(file);
            }
        }
    }
}

TEST(Differential, CommandsWrittenByHandAtEveryDistance) {
    // Each copy row at each distance 1..24 and a few lengths, after enough literals
    // to be in reach, inside the fast region and near the end of the output.
    for (std::uint32_t distance = 1; distance <= 24; ++distance) {
        for (std::uint32_t length : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 256u}) {
            for (std::size_t tail : {0u, 5u, 300u, 2000u}) {
                SCOPED_TRACE("distance " + std::to_string(distance) + " length " + std::to_string(length) +
                             " tail " + std::to_string(tail));
                std::mt19937 rng(distance * 1000 + length);
                CrunchWriter w;
                const Bytes head = randomBytes(24, rng);
                w.literal(head);
                std::uint32_t total = 24;
                // The row that holds this length; short rows only for their own length.
                if (length == 2) {
                    w.copy(CrunchRow::Copy2, 2, distance);
                } else {
                    w.copy(CrunchRow::LongCopy, length, distance);
                }
                total += length;
                for (std::size_t left = tail; left > 0;) {
                    const std::size_t n = std::min<std::size_t>(left, 264);
                    w.literal(randomBytes(n, rng));
                    left -= n;
                }
                total += static_cast<std::uint32_t>(tail);
                expectSame(w.finish(total));
                expectSame(w.finish(total, 3));
            }
        }
    }
}

TEST(Differential, DamagedInputs) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        // Every tenth input long enough to cross the decoder's 8 KiB pieces of input.
        const std::size_t size = 1 + rng() % (round % 10 == 0 ? 60000 : 5000);
        Bytes data = round % 2 ? testsupport::structuredSample(size, static_cast<std::uint32_t>(round))
                               : shortPatterns(size, rng);
        Bytes file = testsupport::crunch(data, {.maxChain = 16, .leadBytes = static_cast<std::size_t>(round % 4)}).file;
        SCOPED_TRACE("round " + std::to_string(round));
        // Flipped bits anywhere but the trailer's size: wrong codes, distances, counts.
        Bytes flipped = file;
        for (int i = 0; i < 1 + round % 4; ++i) {
            const std::size_t at = rng() % (flipped.size() - 4);
            flipped[at] = static_cast<std::uint8_t>(flipped[at] ^ (1u << (rng() % 8)));
        }
        expectSame(flipped);
        // A size that claims more or less than the stream holds.
        Bytes resized = file;
        const std::uint32_t claimed = static_cast<std::uint32_t>(size) + static_cast<std::uint32_t>(rng() % 600) - 300u;
        for (int b = 0; b < 4; ++b) resized[resized.size() - 1 - static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(claimed >> (8 * b));
        expectSame(resized);
        // Words cut off the front: the stream runs out where the commands need it.
        const std::size_t cut = rng() % file.size();
        expectSame(Bytes(file.begin() + static_cast<std::ptrdiff_t>(cut), file.end()));
    }
}

TEST(Differential, RandomBytesWithPlausibleTrailers) {
    std::mt19937 rng(9);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Bytes input = randomBytes(8 + rng() % 3000, rng);
        const std::uint32_t claimed = rng() % 20000;
        for (int b = 0; b < 4; ++b) input[input.size() - 1 - static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(claimed >> (8 * b));
        expectSame(input);
    }
}

}  // namespace
