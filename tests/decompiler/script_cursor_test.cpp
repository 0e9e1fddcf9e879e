// The bytecode readers: word widths by version and reads past the data.
#include <gtest/gtest.h>

#include "decompiler/script_cursor.h"
#include "support/files.h"

namespace retrace6test {
namespace {

using decompiler::ScriptCursor;
using testsupport::Bytes;
using testsupport::hex;

// Reads words, bytes and jump offsets from small byte arrays, checking sign, width, position and
// bounds. The cursor only points into the array, so the bytes must outlive it.
ScriptCursor over(const Bytes& bytes, int wordBytes) {
    ScriptCursor c;
    c.data = bytes.data();
    c.size = bytes.size();
    c.wordBytes = wordBytes;
    return c;
}

TEST(ScriptCursor, WordsByVersion) {
    const struct {
        Bytes bytes;
        int wordBytes;
        std::int32_t word;
    } cases[] = {
        {hex("2C 01"), 2, 300},
        {hex("FF FF"), 2, -1},
        {hex("00 80"), 2, -32768},
        {hex("FF FF FF 7F"), 4, 2147483647},
        {hex("FF FF 00 00"), 4, 65535},
        {hex("00 00 00 80"), 4, -2147483647 - 1},
    };
    // Words are little-endian and signed at their width: 2C 01 is 0x012C, or 300, and FF FF is -1
    // in two bytes, while FF FF 00 00 in four is 65535.
    for (const auto& c : cases) {
        ScriptCursor cursor = over(c.bytes, c.wordBytes);
        EXPECT_EQ(cursor.readWord(), c.word);
        EXPECT_EQ(cursor.pos, static_cast<std::size_t>(c.wordBytes));
    }
}

TEST(ScriptCursor, ReadsPastTheDataYieldZeroAndStayInside) {
    // The vector holds exactly the data: a read outside it is caught under AddressSanitizer.
    const Bytes bytes = hex("7F 41");
    ScriptCursor c = over(bytes, 4);
    EXPECT_EQ(c.readWord(), 0x417F);
    EXPECT_EQ(c.readByte(), 0);
    EXPECT_EQ(c.readJumpOffset(), 0);
    // The position moves by the full width even past the end: 4 + 1 + 4 = 9.
    EXPECT_EQ(c.pos, 9u);
    EXPECT_EQ(c.currentOffset(), 9);
}

TEST(ScriptCursor, OffsetsCountFromTheBase) {
    const Bytes bytes = hex("AA BB CC DD EE");
    ScriptCursor c = over(bytes, 2);
    c.base = 2;
    c.pos = 3;
    EXPECT_EQ(c.currentOffset(), 1);
    // Offsets count from base, not from pos, so offset 0 is the byte at index 2. Three bytes
    // follow the base, and offset -1 is refused although index 1 exists.
    EXPECT_EQ(c.byteAt(0), 0xCC);
    EXPECT_EQ(c.wordAt(1), static_cast<std::int16_t>(0xEEDD));
    EXPECT_TRUE(c.holds(0, 3));
    EXPECT_FALSE(c.holds(1, 3));
    EXPECT_FALSE(c.holds(-1, 1));
    EXPECT_EQ(c.byteAt(3), 0);
}

}  // namespace
}  // namespace retrace6test
