#pragma once
// The instruction vocabulary: descriptor strings of the opcodes that the decoders do
// not carry out in code, in the grammar of decompiler/descriptor.h. Each descriptor is
// a full-length view, as entry lists hold NULs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "decompiler/options.h"

namespace decompiler {

// Versions 6 and 7 and the Humongous dialect; nothing for an unknown byte.
std::optional<std::string_view> descriptorV6(std::uint8_t opcode, ScriptVersion version, bool humongous);

// Version 8; nothing for an unknown byte.
std::optional<std::string_view> descriptorV8(std::uint8_t opcode);

// Where each selector's entry starts in a descriptor's entry list: the position of its
// selector byte in the descriptor, or 0 for a selector the list does not hold (no entry
// starts at 0). Built with the tables, so that a sub-opcode is found at once instead of by
// walking a list of up to forty entries.
struct EntryIndex {
    std::uint16_t at[256];
};

// Versions 6 and 7: the index of the entry list of the descriptor that descriptorV6 gives
// for the same arguments; nullptr when it has no list.
const EntryIndex* entryIndexV6(std::uint8_t opcode, ScriptVersion version, bool humongous);

// Version 8: the same for descriptorV8.
const EntryIndex* entryIndexV8(std::uint8_t opcode);

// The calls that start a script by its number: startScript, startScriptEx,
// startScriptQuick and jumpToScript. Their script number is the value popped right after
// their argument list. (stopScript and isScriptRunning name a script but start none.)
bool startsScriptV6(std::uint8_t opcode);
bool startsScriptV8(std::uint8_t opcode);

// One row of a descriptor table.
struct OpcodeEntry {
    std::uint8_t opcode;
    std::string_view descriptor;
};

// Helpers for writing the tables: shape checks for static_assert, and the gluing of a
// head to an entry list that several descriptors share.
namespace tables {

// A descriptor of one of the calls that start a script by its number.
constexpr bool namesAScriptStart(std::string_view d) {
    const std::size_t bar = d.find('|');
    if (bar == std::string_view::npos) return false;
    const std::string_view name = d.substr(bar + 1, d.find('\0', bar) - bar - 1);
    return name == "startScript" || name == "startScriptEx" || name == "startScriptQuick" || name == "jumpToScript";
}

// The flag list of a table is exactly the opcodes whose descriptors name a script start.
template <std::size_t N, std::size_t M>
constexpr bool flagsScriptStarts(const OpcodeEntry (&table)[N], const std::uint8_t (&starts)[M]) {
    for (const OpcodeEntry& e : table) {
        bool listed = false;
        for (const std::uint8_t s : starts) listed = listed || s == e.opcode;
        if (listed != namesAScriptStart(e.descriptor)) return false;
    }
    return true;
}

constexpr bool eachOpcodeOnce(std::span<const OpcodeEntry> table) {
    bool seen[256] = {};
    for (const OpcodeEntry& e : table) {
        if (seen[e.opcode]) return false;
        seen[e.opcode] = true;
    }
    return true;
}

// True when the descriptor's entry list, if it has one, holds no selector twice.
// The view must end with its NUL; a descriptor cut short fails the check.
constexpr bool eachSelectorOnce(std::string_view d) {
    std::size_t at = 0;
    auto skipPastNul = [&] {
        while (at < d.size() && d[at] != '\0') ++at;
        ++at;
    };
    if (at < d.size() && d[at] == 'm') skipPastNul();  // the prefix
    if (at < d.size() && d[at] == 'r') ++at;
    if (at >= d.size() || (d[at] != 'x' && d[at] != 'y')) return true;  // plain
    skipPastNul();                                                    // the own name
    bool seen[256] = {};
    while (at < d.size()) {
        const auto selector = static_cast<unsigned char>(d[at]);
        if (selector == 0 || selector == ',' || seen[selector]) return false;
        seen[selector] = true;
        while (at < d.size() && d[at] != ',' && d[at] != '\0') ++at;
        if (at >= d.size()) return false;
        if (d[at] == '\0') return at + 1 == d.size();
        ++at;
    }
    return false;
}

constexpr bool eachSelectorOnce(std::span<const OpcodeEntry> table) {
    for (const OpcodeEntry& e : table)
        if (!eachSelectorOnce(e.descriptor)) return false;
    return true;
}

// The index of the descriptor's entry list, found as runDescriptor finds the list: past
// an "r", past an "m" prefix, the first "x" or "y" letter, then past its own name's NUL.
// All 0 for a descriptor without a list. Entries are walked as eachSelectorOnce walks them.
constexpr EntryIndex indexEntries(std::string_view d) {
    EntryIndex index{};
    std::size_t at = 0;
    auto skipPastNul = [&] {
        while (at < d.size() && d[at] != '\0') ++at;
        ++at;
    };
    if (at < d.size() && d[at] == 'r') ++at;
    bool prefixTaken = false;
    for (;;) {
        if (at >= d.size() || d[at] == '\0' || d[at] == '|') return index;  // plain
        const char letter = d[at++];
        if (letter == 'm' && !prefixTaken) {
            prefixTaken = true;
            skipPastNul();
        } else if (letter == 'x' || letter == 'y') {
            break;
        }
    }
    skipPastNul();  // the own name
    while (at < d.size() && d[at] != '\0') {
        const auto selector = static_cast<unsigned char>(d[at]);
        if (index.at[selector] == 0) index.at[selector] = static_cast<std::uint16_t>(at);  // the first one wins
        ++at;
        while (at < d.size() && d[at] != ',' && d[at] != '\0') ++at;
        if (at >= d.size() || d[at] != ',') break;
        ++at;
    }
    return index;
}

constexpr bool hasEntryList(std::string_view d) {
    const EntryIndex index = indexEntries(d);
    for (const std::uint16_t at : index.at)
        if (at != 0) return true;
    return false;
}

// The indexes of a table's descriptors that have an entry list, and for each opcode
// its index's place among them plus one (0: none), so a table holds only the rows it needs.
template <std::size_t Rows>
struct EntryIndexes {
    static_assert(Rows < 256, "rowOf holds a row number in a byte");
    std::array<EntryIndex, Rows> rows{};
    std::array<std::uint8_t, 256> rowOf{};

    constexpr const EntryIndex* of(std::uint8_t opcode) const {
        return rowOf[opcode] == 0 ? nullptr : &rows[rowOf[opcode] - 1u];
    }
};

template <std::size_t Rows, std::size_t N>
constexpr EntryIndexes<Rows> indexTable(const OpcodeEntry (&table)[N]) {
    EntryIndexes<Rows> indexes{};
    std::size_t row = 0;
    for (const OpcodeEntry& e : table) {
        if (!hasEntryList(e.descriptor)) continue;
        indexes.rows[row] = indexEntries(e.descriptor);
        indexes.rowOf[e.opcode] = static_cast<std::uint8_t>(++row);
    }
    return indexes;
}

template <std::size_t N>
constexpr std::size_t entryListCount(const OpcodeEntry (&table)[N]) {
    std::size_t count = 0;
    for (const OpcodeEntry& e : table) count += hasEntryList(e.descriptor) ? 1 : 0;
    return count;
}

// A selector descriptor made of a head and a shared entry list, both written as literals;
// the NUL that ends each literal is not part of the descriptor, the NULs written in it are.
template <std::size_t H, std::size_t L>
consteval std::array<char, H - 1 + L - 1> withEntries(const char (&head)[H], const char (&entries)[L]) {
    std::array<char, H - 1 + L - 1> joined{};
    for (std::size_t i = 0; i + 1 < H; ++i) joined[i] = head[i];
    for (std::size_t i = 0; i + 1 < L; ++i) joined[H - 1 + i] = entries[i];
    return joined;
}

template <std::size_t N>
constexpr std::string_view viewOf(const std::array<char, N>& text) {
    return {text.data(), N};
}

}  // namespace tables
}  // namespace decompiler
