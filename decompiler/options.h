#pragma once
// The decompiler's switches, fixed before decoding starts.
#include <cstdint>

namespace decompiler {

// Script version: selects the instruction table, the width of bytecode words, the
// LSCR header, the VERB layout and the variable-name table.
enum class ScriptVersion { V6 = 6, V7 = 7, V8 = 8 };

struct DecoderOptions {
    ScriptVersion version = ScriptVersion::V6;
    std::uint8_t jumpOpcode = 0x73;  // the unconditional jump: 0x73 in versions 6 and 7, 0x66 in 8
    bool humongous = false;
    bool alwaysShowOffsets = false;
    bool noIf = false;
    bool noElse = false;
    bool noElseIf = false;
    bool noWhile = false;
    bool hideOpcode = false;
    bool hideOffsets = false;
    bool haltOnError = false;
};

}  // namespace decompiler
