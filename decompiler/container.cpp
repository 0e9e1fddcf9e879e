/*
 * Recognises a script block by its first four bytes, prints what its header holds and leaves the
 * shared run.cursor at the first code byte to decode. openContainerOrStop() tests the size, then
 * openContainer() picks the layout by tag and version; for a VERB block it calls one of two table
 * listers, whose result sets either the base or the statement start. Reads past the data give 0,
 * which is also what ends both tables, so a truncated table still terminates.
 */
#include "decompiler/container.h"

#include <cstdio>

#include "decompiler/run_state.h"

namespace decompiler {
namespace {

// Readers of a span that yield 0 past its end, so a table running off the data ends there.
std::uint8_t byteIn(std::span<const std::uint8_t> bytes, std::size_t at) { return at < bytes.size() ? bytes[at] : 0; }

std::uint16_t le16In(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(byteIn(bytes, at) | byteIn(bytes, at + 1) << 8);
}

std::uint32_t le32In(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{byteIn(bytes, at)} | std::uint32_t{byteIn(bytes, at + 1)} << 8 |
           std::uint32_t{byteIn(bytes, at + 2)} << 16 | std::uint32_t{byteIn(bytes, at + 3)} << 24;
}

// Packs the first character highest, as openContainer() packs the block's bytes: "LSCR" is
// 0x4C534352. The array size of 5 counts the terminating null, so a literal of another length does
// not compile.
constexpr std::uint32_t tagOf(const char (&name)[5]) {
    return std::uint32_t(static_cast<unsigned char>(name[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(name[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(name[2])) << 8 | std::uint32_t(static_cast<unsigned char>(name[3]));
}

}  // namespace

std::size_t listVerbTable(std::span<const std::uint8_t> table) {
    std::size_t entries = 0;
    while (le32In(table, 8 * entries) != 0) ++entries;
    // The ending 0 is a single word without an offset: two entries take 8 * 2 + 4 = 20 bytes.
    const std::size_t length = 8 * entries + 4;
    for (std::size_t i = 0; i < entries; ++i) {
        const auto verb = static_cast<std::int32_t>(le32In(table, 8 * i));
        // With that length of 20, a stored offset of 20 is shown as 0000, the first code byte. The
        // subtraction is unsigned, so a stored 16 wraps and is shown as FFFFFFFC.
        const std::uint32_t offset = le32In(table, 8 * i + 4) - static_cast<std::uint32_t>(length);
        run.output.print("  %2d - %.4X\n", static_cast<int>(verb), static_cast<unsigned>(offset));
    }
    return length;
}

int listEvents(std::span<const std::uint8_t> block) {
    run.output.write("Events:\n");
    int smallest = 255;
    for (std::size_t at = 8; byteIn(block, at) != 0; at += 3) {
        const int offset = le16In(block, at + 1);
        run.output.print("  %2X - %.4X\n", static_cast<unsigned>(byteIn(block, at)), static_cast<unsigned>(offset));
        if (offset < smallest) smallest = offset;
    }
    return smallest;
}

bool openContainer() {
    ScriptCursor& cursor = run.cursor;
    const std::span<const std::uint8_t> block(cursor.data, cursor.size);
    const std::uint32_t tag = std::uint32_t{byteIn(block, 0)} << 24 | std::uint32_t{byteIn(block, 1)} << 16 |
                              std::uint32_t{byteIn(block, 2)} << 8 | byteIn(block, 3);
    const ScriptVersion version = run.options.version;
    // Stays 0 for every layout but the version 6 and 7 VERB block, which sets it below.
    cursor.statementStart = 0;
    if (tag == tagOf("LSCR")) {
        if (version == ScriptVersion::V6) {
            run.output.print("Script# %d\n", byteIn(block, 8));
            cursor.base = 9;
        } else if (version == ScriptVersion::V7) {
            run.output.print("Script# %d\n", static_cast<std::int16_t>(le16In(block, 8)));
            cursor.base = 10;
        } else {
            run.output.print("Script# %d\n", static_cast<int>(static_cast<std::int32_t>(le32In(block, 8))));
            cursor.base = 12;
        }
    } else if (tag == tagOf("SCRP") || tag == tagOf("ENCD") || tag == tagOf("EXCD")) {
        cursor.base = 8;
    } else if (tag == tagOf("VERB")) {
        if (version == ScriptVersion::V8) {
            // subspan(8) needs at least 8 bytes, so a shorter block passes an empty span; an empty
            // table still counts 4 bytes, giving base 12.
            cursor.base = 8 + listVerbTable(block.size() > 8 ? block.subspan(8) : block.subspan(block.size()));
        } else {
            // These offsets count from the tag, so the base is 0 and the smallest one says where
            // decoding starts.
            cursor.statementStart = listEvents(block);
            cursor.base = 0;
        }
    } else {
        return false;
    }
    // A version 8 table of 20 bytes gives 28 + 0; an event table whose smallest offset is 0x14
    // gives 0 + 20.
    cursor.pos = cursor.base + static_cast<std::size_t>(cursor.statementStart);
    return true;
}

void openContainerOrStop() {
    // The smallest compiled script is its 8-byte header and one instruction byte (an
    // exit script holding only its end, a verb table of one 0 byte): 9 bytes.
    if (run.cursor.size <= 8) {
        run.output.write("File too small to be a script\n");
        stopRun(1);
    }
    if (!openContainer()) {
        run.output.write("Unknown script type!\n");
        stopRun(1);
    }
}

}  // namespace decompiler
