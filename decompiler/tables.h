#pragma once
// The instruction vocabulary: descriptor strings of the opcodes that the decoders do
// not carry out in code. Each descriptor is a full-length view, as entry lists hold NULs.
#include <cstdint>
#include <optional>
#include <string_view>

#include "decompiler/options.h"

namespace decompiler {

// Versions 6 and 7 and the Humongous dialect; nothing for an unknown byte.
std::optional<std::string_view> descriptorV6(std::uint8_t opcode, ScriptVersion version, bool humongous);

// Version 8; nothing for an unknown byte.
std::optional<std::string_view> descriptorV8(std::uint8_t opcode);

}  // namespace decompiler
