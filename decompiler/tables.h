#pragma once
// The instruction vocabulary: descriptor strings of the opcodes that the decoders do
// not carry out in code. Each descriptor is a full-length view, as entry lists hold NULs.
//
// Stored forms (each view ends with the descriptor's last NUL):
//   plain     [r] letters "|" name NUL
//   x / y     [r] "x"|"y" ownName NUL  entry { "," entry }  NUL
//   m         "m" prefix NUL  <an x form>
//   entry     selector letters "|" name      (selector: any byte but NUL and ",")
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

// One row of a descriptor table.
struct OpcodeEntry {
    std::uint8_t opcode;
    std::string_view descriptor;
};

// Helpers for writing the tables: shape checks for static_assert, and the gluing of a
// head to an entry list that several descriptors share.
namespace tables {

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
