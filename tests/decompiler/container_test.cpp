// Script containers: tags, LSCR headers by version, and the two VERB layouts.
#include <gtest/gtest.h>

#include "capture.h"
#include "support/script_writer.h"

namespace retrace6test {
namespace {

using testsupport::le32;
using testsupport::operator+;
using testsupport::bytesOf;
using testsupport::hex;

const Bytes incVar7 = hex("4E 07");  // version 6: var7 += 1

TEST(Container, TagsAndHeaders) {
    const struct {
        const char* why;
        const char* switches;
        Bytes file;
        const char* expected;
        int status;
    } cases[] = {
        {"SCRP", "", scrp(incVar7), "[0000] (4E) var7 += 1\nEND\n", 0},
        {"ENCD", "", block("ENCD", {}, incVar7), "[0000] (4E) var7 += 1\nEND\n", 0},
        {"EXCD", "", block("EXCD", {}, incVar7), "[0000] (4E) var7 += 1\nEND\n", 0},
        {"LSCR version 6: one unsigned byte", "-6", lscr(6, 200, incVar7), "Script# 200\n[0000] (4E) var7 += 1\nEND\n", 0},
        {"LSCR version 7: a signed word", "-7", lscr(7, -1, hex("4E C8")), "Script# -1\n[0000] (4E) var200 += 1\nEND\n", 0},
        {"LSCR version 8: a signed 32-bit number", "-8", lscr(8, 70000, hex("6E C8 00 00 00")),
         "Script# 70000\n[0000] (6E) var200 += 1\nEND\n", 0},
        {"the block length is never read", "", bytesOf("SCRP") + hex("FF FF FF FF") + incVar7,
         "[0000] (4E) var7 += 1\nEND\n", 0},
        {"tags are exact: lower case is unknown", "", block("lscr", {0}, incVar7), "Unknown script type!\n", 1},
        {"an unknown tag", "", block("ABCD", {}, incVar7), "Unknown script type!\n", 1},
        {"eight bytes, a header alone, are too few", "", bytesOf("SCRP") + hex("00 00 00 08"),
         "File too small to be a script\n", 1},
        {"an empty file", "", {}, "File too small to be a script\n", 1},
        // Compiled empty scripts are 9 bytes: the header and one instruction byte.
        {"an exit script holding only its end", "", block("EXCD", {}, hex("65")),
         "[0000] (65) stopObjectCodeA()\nEND\n", 0},
        {"nine bytes of SCRP: one instruction", "", bytesOf("SCRP") + hex("00 00 00 09 4E"),
         "[0000] (4E) var0 += 1\nEND\n", 0},
        // In a 9-byte LSCR the header ends at or past the data: nothing is decoded, and the
        // bytes of a number past the end read as 0.
        {"nine bytes of LSCR, version 6", "-6", bytesOf("LSCR") + hex("00 00 00 09 07"), "Script# 7\nEND\n", 0},
        {"nine bytes of LSCR, version 7", "-7", bytesOf("LSCR") + hex("00 00 00 09 07"), "Script# 7\nEND\n", 0},
        {"nine bytes of LSCR, version 8", "-8", bytesOf("LSCR") + hex("00 00 00 09 FF"), "Script# 255\nEND\n", 0},
        {"a version-8 verb block whose table is one 0 byte", "-8", block("VERB", hex("00"), {}), "END\n", 0},
        {"a version-6 verb block whose table is one 0 byte", "-6", block("VERB", hex("00"), {}), "Events:\nEND\n", 0},
        {"ten bytes of LSCR: the last one is the code", "-6", bytesOf("LSCR") + hex("00 00 00 00 05 65"),
         "Script# 5\n[0000] (65) stopObjectCodeA()\nEND\n", 0},
        {"an LSCR header cut short: the missing bytes are 0", "-8", bytesOf("LSCR") + hex("00 00 00 00 05 01"),
         "Script# 261\nEND\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes file = c.file;
        file.shrink_to_fit();  // so the sanitizer sees a header read past the data
        const Decompiled d = decompile(file, c.switches);
        EXPECT_EQ(d.out, c.expected);
        EXPECT_EQ(d.status, c.status);
    }
}

TEST(Container, Version8VerbTable) {
    // Two entries and the zero word: L = 20, so code offsets count less 20.
    const Bytes table = le32(1) + le32(20) + le32(12) + le32(27) + le32(0);
    const Bytes code = hex("6E C8 00 00 00  6E C9 00 00 00");
    const Decompiled d = decompile(block("VERB", table, code), "-8");
    EXPECT_EQ(d.out,
              "   1 - 0000\n"
              "  12 - 0007\n"
              "[0000] (6E) var200 += 1\n"
              "[0005] (6E) var201 += 1\n"
              "END\n");
    // A single zero word: no entries, code from byte 12.
    EXPECT_EQ(decompile(block("VERB", le32(0), code), "-8").out, "[0000] (6E) var200 += 1\n[0005] (6E) var201 += 1\nEND\n");
    // An offset below L prints as the 32-bit difference.
    EXPECT_EQ(decompile(block("VERB", le32(3) + le32(2) + le32(0), code), "-8").out.substr(0, 17), "   3 - FFFFFFF6\n[");
}

TEST(Container, Version6EventTable) {
    // Offsets count from the tag: the table is 8 + 2 * 3 + 1 = 15 bytes, code from 15.
    const Bytes table = hex("0A 11 00  02 0F 00  00");
    const Bytes code = hex("4E 07 4E 09");
    const Decompiled d = decompile(block("VERB", table, code), "-6");
    EXPECT_EQ(d.out,
              "Events:\n"
              "   A - 0011\n"
              "   2 - 000F\n"
              "[000F] (4E) var7 += 1\n"
              "[0011] (4E) var9 += 1\n"
              "END\n");
}

TEST(Container, EventTablesStartAtMost255) {
    // Empty table, or only offsets past 255: decoding starts at 255 (which the block of
    // fewer than 256 bytes does not reach).
    for (const Bytes& table : {hex("00"), hex("01 2C 01 00")}) {
        const Decompiled small = decompile(block("VERB", table, incVar7), "-7");
        EXPECT_TRUE(small.out.ends_with("END\n"));
        EXPECT_EQ(small.out.find("(4E)"), std::string::npos);
    }
    EXPECT_EQ(decompile(block("VERB", hex("00"), incVar7), "-6").out, "Events:\nEND\n");
    Bytes big = block("VERB", hex("01 2C 01 00"), Bytes(255 - 12, 0x00));  // filler up to byte 255
    big = big + hex("4E 07");
    const Decompiled d = decompile(big, "-6");
    EXPECT_NE(d.out.find("Events:\n   1 - 012C\n[00FF] (4E) var7 += 1\nEND\n"), std::string::npos) << d.out;
}

TEST(Container, OnlyTheFirst64KiBAreDecoded) {
    // 65536 bytes of increments, then one more that must not print.
    Bytes file = bytesOf("SCRP") + hex("00 00 00 00");
    while (file.size() < 65536) file.insert(file.end(), incVar7.begin(), incVar7.end());
    file.push_back(0x56);
    file.push_back(0x07);
    const Decompiled d = decompile(file);
    EXPECT_EQ(d.out.find("(56)"), std::string::npos);
    EXPECT_TRUE(d.out.ends_with("[FFF6] (4E) var7 += 1\nEND\n"));
}

}  // namespace
}  // namespace retrace6test
