#pragma once
// The decompiler's switches, fixed before decoding starts, and the command line that
// sets them.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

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
    // Switch, do-while, ?:, break, continue and try/override rebuilt from a look at the
    // whole script before printing. Takes the place of the four switches below, which
    // turn single structures off: with it they are not looked at.
    bool structured = false;
};

// True when the options ask for the structured mode together with one of -i, -e, -f
// and -w, which turn off the very structures it rebuilds: a command line to refuse.
bool structuredConflicts(const DecoderOptions& options);

struct CommandLine {
    DecoderOptions options;
    const char* fileName = nullptr;
};

// Applies the letters after the "-" of one switch argument ("-8x": what -8 and -x set), folded to
// lower case, left to right; "-" alone applies nothing. False at the first unknown
// letter, with the letters before it applied: the caller refuses the command line.
bool applySwitchArgument(DecoderOptions& options, const char* argument);

// Switches and one file name, in any order. A switch argument is "-" and one or more
// letters, taken case-insensitively (-8x sets what -8 and -x set); "-" alone is skipped.
// Of -6, -7, -8 and -p the last decides the version; -p's Humongous flag stays set.
// Nothing for an unknown letter, a second file name or none: the usage applies.
std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv);

// The usage text and its newline.
void printUsage(std::FILE* out);

}  // namespace decompiler
