/*
 * Turns command-line words into a DecoderOptions and a file name. parseCommandLine() walks the
 * arguments once and passes those with a leading dash to applySwitchArgument(), which feeds their
 * letters singly to applySwitch(). Flags are only ever switched on; the version and its jump
 * opcode can be replaced by a later letter. Parsing does not refuse conflicting switches:
 * structuredConflicts() is a separate question for the caller to ask afterwards.
 */
#include "decompiler/options.h"

namespace decompiler {
namespace {

constexpr char usageText[] =
    "SCUMM Script decompiler\n"
    "Syntax:\n"
    "\tretrace6 [-o] filename\n"
    "Flags:\n"
    "\t-6\tInput Script is v6\n"
    "\t-7\tInput Script is v7\n"
    "\t-8\tInput Script is v8\n"
    "\t-o\tAlways Show offsets\n"
    "\t-p\tInput Script is from Humongous Entertainment game\n"
    "\t-i\tDon't output ifs\n"
    "\t-e\tDon't output else\n"
    "\t-f\tDon't output else-if\n"
    "\t-w\tDon't output while\n"
    "\t-c\tDon't show opcode\n"
    "\t-x\tDon't show offsets\n"
    "\t-h\tHalt on error";

// Changes both fields together, so that -8 followed by -6 takes the jump opcode from 0x66 back to
// 0x73.
void setVersion(DecoderOptions& o, ScriptVersion version) {
    o.version = version;
    o.jumpOpcode = version == ScriptVersion::V8 ? 0x66 : 0x73;
}

// Applies one switch letter, already in lower case; false for an unknown one.
bool applySwitch(DecoderOptions& o, char letter) {
    switch (letter) {
        case '6': setVersion(o, ScriptVersion::V6); return true;
        case '7': setVersion(o, ScriptVersion::V7); return true;
        case '8': setVersion(o, ScriptVersion::V8); return true;
        case 'p':
            // Order matters within one argument too: -p8 ends as version 8 with humongous set, -8p
            // as version 6 with it set.
            setVersion(o, ScriptVersion::V6);
            o.humongous = true;
            return true;
        case 'o': o.alwaysShowOffsets = true; return true;
        case 'i': o.noIf = true; return true;
        case 'e': o.noElse = true; return true;
        case 'f': o.noElseIf = true; return true;
        case 'w': o.noWhile = true; return true;
        case 'c': o.hideOpcode = true; return true;
        case 'x': o.hideOffsets = true; return true;
        case 'h': o.haltOnError = true; return true;
        case 's': o.structured = true; return true;
        default: return false;
    }
}

}  // namespace

bool applySwitchArgument(DecoderOptions& options, const char* argument) {
    // The argument must hold at least one character, as the scan starts at the second; for a lone
    // dash that is the terminator, and the result is true.
    for (const char* c = argument + 1; *c != '\0'; ++c) {
        const char letter = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
        if (!applySwitch(options, letter)) return false;
    }
    return true;
}

bool structuredConflicts(const DecoderOptions& options) {
    return options.structured && (options.noIf || options.noElse || options.noElseIf || options.noWhile);
}

std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            // An empty argument has no dash either, so it counts as the file name.
            if (line.fileName != nullptr) return std::nullopt;
            line.fileName = arg;
            continue;
        }
        if (!applySwitchArgument(line.options, arg)) return std::nullopt;
    }
    if (line.fileName == nullptr) return std::nullopt;
    return line;
}

void printUsage(std::FILE* out) { std::fprintf(out, "%s\n", usageText); }

}  // namespace decompiler
