/*
 * Checks how header and record bytes are decoded, how a span is tested against a file size, and
 * how a name is lowered in place. Input is built in memory, from hex text or with DataFileWriter,
 * so no data file is opened. Names are compared over the whole array, so the NUL padding and bytes
 * behind a NUL count too.
 */
#include "macdata/mac_data.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "data_file_writer.h"
#include "support/files.h"

namespace {

using macdata::nameSize;
using testsupport::hex;

// The array starts zeroed, so a shorter text ends up NUL-padded. memcpy has no bound of its own:
// text may hold at most nameSize bytes, and one of exactly that size leaves no NUL.
std::array<char, nameSize> nameOf(std::string_view text) {
    std::array<char, nameSize> name{};
    std::memcpy(name.data(), text.data(), text.size());
    return name;
}

TEST(MacData, HeaderAndRecordFieldsAreBigEndian) {
    // A little-endian reader would give 0x78563412 and friends.
    auto header = macdata::parseHeader(std::span<const std::uint8_t, 8>(hex("12 34 56 78  00 00 01 40")));
    EXPECT_EQ(header.recordsOffset, 0x12345678u);
    EXPECT_EQ(header.recordsLength, 0x140u);

    macdatatest::DataFileWriter w;
    w.record(0xFEDCBA98, 0x00000102, "Sound 1");
    auto record = macdata::parseRecord(std::span<const std::uint8_t, 40>(w.bytes()));
    EXPECT_EQ(record.offset, 0xFEDCBA98u);
    EXPECT_EQ(record.length, 0x102u);
    EXPECT_EQ(record.name, nameOf("Sound 1"));
}

TEST(MacData, RecordNameKeepsAll32Bytes) {
    // A name without NUL must reach the terminator check intact, not be cut.
    const std::string full(32, 'N');
    macdatatest::DataFileWriter w;
    w.record(0, 0, full);
    auto record = macdata::parseRecord(std::span<const std::uint8_t, 40>(w.bytes()));
    EXPECT_EQ(std::string(record.name.begin(), record.name.end()), full);
}

TEST(MacData, LiesWithinFormsTheSumWithoutWrapping) {
    // An end equal to the file size is within, so 15 + 0 fits 15 bytes and 16 + 0 does not. The
    // sum needs 64 bits: 0xFFFFFFF0 + 0x20 is 0x100000010, which cut to 32 bits is 0x10 and would
    // seem to fit a 16-byte file.
    const struct {
        const char* why;
        std::uint32_t offset, length;
        std::uint64_t fileSize;
        bool within;
    } cases[] = {
        {"empty span at the end", 15, 0, 15, true},
        {"empty span past the end", 16, 0, 15, false},
        {"ends exactly at the end", 10, 5, 15, true},
        {"one byte past the end", 10, 6, 15, false},
        {"32-bit sum wraps to 0", 0xFFFFFFFF, 1, 100, false},
        {"32-bit sum wraps to 0x10", 0xFFFFFFF0, 0x20, 0x10, false},
        {"sum of exactly 2^32 in a file that large", 1, 0xFFFFFFFF, 0x100000000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(macdata::liesWithin(c.offset, c.length, c.fileSize), c.within);
    }
}

TEST(MacData, LowerNameChangesOnlyCapitalsUpToTheNul) {
    const struct {
        const char* why;
        std::string stored, lowered;
    } cases[] = {
        {"capitals and a space", "READ ME", "read me"},
        {"bytes above 0x7F pass unchanged", "\xC4PFEL\xE9\xFF", "\xC4pfel\xE9\xFF"},
        {"neighbours of A-Z stay ('@' '[' '`' '{')", "@AZ[`az{", "@az[`az{"},
        {"bytes after the NUL stay", std::string("AB\0CD", 5), std::string("ab\0CD", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto name = nameOf(c.stored);
        EXPECT_TRUE(macdata::lowerName(name));
        EXPECT_EQ(name, nameOf(c.lowered));
    }
}

TEST(MacData, LowerNameNeedsANulWithin32Bytes) {
    auto name31 = nameOf(std::string(31, 'X'));
    EXPECT_TRUE(macdata::lowerName(name31));
    EXPECT_EQ(name31, nameOf(std::string(31, 'x')));

    // With 31 letters the last byte was still a NUL; 32 leave none. Only the false result is
    // checked here, not what the array then holds.
    auto name32 = nameOf(std::string(32, 'X'));
    EXPECT_FALSE(macdata::lowerName(name32));
}

}  // namespace
