#include "decrunch/decrunch.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/cruncher.h"
#include "support/files.h"

namespace {

using decrunch::decrunch;
using decrunch::unpackedSize;
using testsupport::Bytes;
using testsupport::CrunchRow;
using testsupport::CrunchWriter;
using testsupport::hex;

// Runs the decruncher the way the program does: an output buffer of the trailer's size.
bool expand(const Bytes& input, Bytes& out) {
    out.assign(unpackedSize(input), 0xCC);
    return decrunch(input, out);
}

TEST(Decrunch, KnownStreams) {
    const struct {
        const char* why;
        Bytes input;
        Bytes output;
    } cases[] = {
        {"literal run, then a 9-bit copy whose source overlaps nothing",
         hex("C0 18 24 2C 00 00 02 48 00 00 00 06"), testsupport::bytesOf("ABCABC")},
        {"everything in the first word; no refill", hex("00 00 2B 40 00 00 00 01"), hex("5A")},
        {"distance 1 repeats one byte through an overlapping copy", hex("06 00 B0 C0 00 00 00 05"),
         testsupport::bytesOf("aaaaa")},
        {"unpacked size 0 takes no bit at all", hex("FF FF FF FF 00 00 00 00"), {}},
        {"lead bytes before the lowest word are never read",
         hex("99 98 97 C0 18 24 2C 00 00 02 48 00 00 00 06"), testsupport::bytesOf("ABCABC")},
        {"words below the lowest one the commands need are ignored",
         hex("DE AD BE EF 00 00 2B 40 00 00 00 01"), hex("5A")},
        {"a first word of 1 holds no data bits: all come from the word before",
         CrunchWriter().literal({0x5A}).bits(0, 19).finish(1), hex("5A")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes out;
        ASSERT_TRUE(expand(c.input, out));
        EXPECT_EQ(out, c.output);
    }
}

TEST(Decrunch, FirstWordOfZeroAlsoHoldsNoDataBits) {
    // The 32-bit literal command sits wholly in the word before the first word.
    Bytes input = CrunchWriter().literal({0x5A}).bits(0, 19).finish(1);
    ASSERT_EQ(input.size(), 12u);
    ASSERT_EQ(input[7], 1);  // the writer's marker at bit 0: no data bits
    Bytes zeroFirst = input;
    zeroFirst[7] = 0;
    Bytes out;
    ASSERT_TRUE(expand(zeroFirst, out));
    EXPECT_EQ(out, hex("5A"));
}

TEST(Decrunch, MalformedStreamsFail) {
    const struct {
        const char* why;
        Bytes input;
    } cases[] = {
        {"copy starts past the end of the output", hex("20 18 24 2C 00 00 02 48 00 00 00 06")},
        {"literal run longer than the output", hex("30 48 58 48 00 00 00 02")},
        {"stream needs more bits than the input holds", hex("00 00 02 48 00 00 00 06")},
        {"literal run one byte longer than the output, with all its bytes present",
         CrunchWriter().literal({1, 2, 3}).finish(2)},
        {"copy one byte longer than what is left", CrunchWriter().literal({1}).copy(CrunchRow::Copy2, 2, 1).finish(2)},
        {"input shorter than the trailer", hex("00 00 00 01")},
        {"seven bytes: still no whole trailer", hex("00 2B 40 00 00 00 01")},
        {"empty input", {}},
        {"copy longer than what is left to produce", CrunchWriter().literal({1}).copy(CrunchRow::Copy4, 4, 1).finish(3)},
        {"copy of distance 0 would read the byte it writes",
         CrunchWriter().literal({1}).copy(CrunchRow::Copy2, 2, 0).finish(3)},
        {"long copy reaching one byte past the end",
         CrunchWriter().literal(Bytes(10, 7)).copy(CrunchRow::LongCopy, 5, 11).finish(15)},
        {"a refill below byte 0 even with lead bytes that are too few for a word",
         CrunchWriter().literal(Bytes(200, 3)).finish(201, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes out;
        EXPECT_FALSE(expand(c.input, out));
    }
}

TEST(Decrunch, DistanceBoundsAreExact) {
    // After 10 literal bytes outPos is 20 - 10 = 10: a distance of 10 reads the
    // highest byte, 11 reads past it.
    Bytes lit;
    for (int i = 0; i < 10; ++i) lit.push_back(static_cast<std::uint8_t>(0x30 + i));
    Bytes out;
    EXPECT_TRUE(expand(CrunchWriter().literal(lit).copy(CrunchRow::LongCopy, 10, 10).finish(20), out));
    EXPECT_EQ(testsupport::textOf(out), "98765432109876543210");
    EXPECT_FALSE(expand(CrunchWriter().literal(lit).copy(CrunchRow::LongCopy, 10, 11).finish(20), out));
}

TEST(Decrunch, EveryRowDecodesByHand) {
    // Each row once, with the widest distance its field holds, over 4096 literal bytes.
    Bytes lit;
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) lit.push_back(static_cast<std::uint8_t>(rng()));
    CrunchWriter w;
    for (std::size_t at = 0; at < lit.size(); at += 256)
        w.literal(Bytes(lit.begin() + static_cast<std::ptrdiff_t>(at), lit.begin() + static_cast<std::ptrdiff_t>(at + 256)));
    w.copy(CrunchRow::LongCopy, 1, 4095);  // 12-bit distance at its top, a one-byte copy
    w.copy(CrunchRow::Copy4, 4, 1023);
    w.copy(CrunchRow::Copy3, 3, 511);
    w.copy(CrunchRow::Copy2, 2, 255);
    w.literal({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8});
    w.copy(CrunchRow::LongCopy, 256, 3);  // overlapping: repeats a 3-byte pattern
    const std::uint32_t total = 4096 + 1 + 4 + 3 + 2 + 8 + 256;

    // The expected output, built the way the commands are defined, from the top down.
    Bytes expected(total);
    std::size_t pos = total;
    for (auto b : lit) expected[--pos] = b;
    auto copy = [&](std::size_t length, std::size_t distance) {
        for (std::size_t i = 0; i < length; ++i) {
            --pos;
            expected[pos] = expected[pos + distance];
        }
    };
    copy(1, 4095);
    copy(4, 1023);
    copy(3, 511);
    copy(2, 255);
    for (std::uint8_t b = 0xA1; b <= 0xA8; ++b) expected[--pos] = b;
    copy(256, 3);
    ASSERT_EQ(pos, 0u);

    Bytes out;
    ASSERT_TRUE(expand(w.finish(total), out));
    EXPECT_EQ(out, expected);
}

Bytes randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

TEST(Decrunch, RoundTripsOfManySizes) {
    std::array<std::size_t, testsupport::crunchRowCount> rows{};
    const std::size_t sizes[] = {0, 1, 2, 3, 7, 8, 9, 31, 32, 33, 263, 264, 265, 1000, 4095, 4096, 4097, 65536, 200001};
    for (std::size_t size : sizes) {
        for (int kind = 0; kind < 2; ++kind) {
            for (std::size_t lead = 0; lead < 4; lead += 3) {
                SCOPED_TRACE("size " + std::to_string(size) + (kind ? " structured" : " random") + " lead " +
                             std::to_string(lead));
                Bytes data = kind ? testsupport::structuredSample(size, static_cast<std::uint32_t>(size)) : randomBytes(size, 1);
                auto crunched = testsupport::crunch(data, {.maxChain = 64, .leadBytes = lead});
                for (std::size_t r = 0; r < rows.size(); ++r) rows[r] += crunched.rowsUsed[r];
                Bytes out;
                ASSERT_TRUE(expand(crunched.file, out));
                ASSERT_EQ(out, data);
            }
        }
    }
    // The round trips are only as good as the rows they reach.
    for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_GT(rows[r], 0u) << "row " << r << " never used";
}

TEST(Decrunch, EveryTruncationOfAStreamFailsOrIsSafe) {
    // Cutting bytes off the front removes the words read last: each such input must fail
    // cleanly (the sanitizer build checks nothing is read outside it).
    Bytes data = testsupport::structuredSample(3000, 3);
    Bytes file = testsupport::crunch(data).file;
    for (std::size_t cut = 1; cut < file.size(); ++cut) {
        Bytes shorter(file.begin() + static_cast<std::ptrdiff_t>(cut), file.end());
        Bytes out;
        EXPECT_FALSE(expand(shorter, out)) << "cut " << cut;
    }
}

TEST(Decrunch, OutputOfTheWrongSizeIsRefused) {
    Bytes input = hex("00 00 2B 40 00 00 00 01");
    Bytes out(2);
    EXPECT_FALSE(decrunch(input, out));
}

TEST(LargestUnpackedSize, NoStreamMakesMore) {
    // The densest stream there is: copies of 256 bytes, 23 bits each. Whatever the
    // input length and the bits left over in its first word, the bound holds, and
    // the stream with one more copy than fits is refused.
    for (std::uint32_t copies : {0u, 1u, 2u, 3u, 10u, 100u, 1000u, 4001u}) {
        for (std::size_t lead : {0u, 3u}) {
            SCOPED_TRACE(std::to_string(copies) + " copies, " + std::to_string(lead) + " lead bytes");
            CrunchWriter w;
            w.literal({'x'});
            for (std::uint32_t i = 0; i < copies; ++i) w.copy(CrunchRow::LongCopy, 256, 1);
            const std::uint32_t size = 1 + 256 * copies;
            const Bytes file = w.finish(size, lead);
            EXPECT_LE(size, decrunch::largestUnpackedSize(file.size()));
            Bytes out;
            ASSERT_TRUE(expand(file, out));
            EXPECT_EQ(out, Bytes(size, 'x'));
        }
    }
    EXPECT_EQ(decrunch::largestUnpackedSize(7), 0u);
    EXPECT_EQ(decrunch::largestUnpackedSize(8), 512u);  // 31 bits: one command of 256 bytes, rounded up
}

TEST(UnpackedSize, ReadsTheTrailerBigEndian) {
    EXPECT_EQ(unpackedSize(hex("00 00 00 00 01 02 03 04")), 0x01020304u);
    EXPECT_EQ(unpackedSize(hex("AA 00 00 00 00 FF FF FF FF")), 0xFFFFFFFFu);
    EXPECT_EQ(unpackedSize(hex("01 02 03 04 05 06 07")), 0u);  // no whole trailer
}

}  // namespace
