/*
 * Turns the argument list into a ParsedCommand and maps index and data file names onto each other
 * by their extensions. Parsing goes over the arguments twice, first for help and version, then for
 * everything else, filling the command as it goes. The result starts out as Usage and becomes
 * Split only at the very end, so an early return from the second pass reports a usage error. The
 * two name functions share extensionDot and work on the text alone, without checking that a file
 * exists.
 */
#include "gamefiles/command_line.h"

#include <cstring>

namespace gamefiles {

const char usageText[] =
    "Usage: scriptsplit [-6|-7|-8|-p] [-o] [-i] [-e] [-f] [-w] [-c] [-x] [-h] [-s] [--index INDEXFILE]\n"
    "                   [--structured] [--force] [--html] [--graph] DATAFILE OUTDIR\n"
    "Writes every script of a game's data file into the new folder OUTDIR, each cut out\n"
    "whole (.scr) and decompiled as retrace6 prints it (.txt), with a list in scripts.tsv.\n"
    "\n"
    "  -6, -7, -8         script version 6, 7 or 8; by default the files tell it\n"
    "                     (the index, the data, then the file name; else 6)\n"
    "  -p                 a Humongous Entertainment game (version 6)\n"
    "  -o -i -e -f -w -c -x -h\n"
    "                     retrace6's display switches, applied to every script\n"
    "  -s, --structured   retrace6's structured mode (switch, do-while, ?:, break,\n"
    "                     continue, try/override) for every script; not with -i -e -f -w\n"
    "  --index INDEXFILE  the index file; by default the one beside DATAFILE\n"
    "                     (.001 -> .000, .LA1/.LA2 -> .LA0, .HE1 -> .HE0)\n"
    "  --force            replace an earlier scriptsplit result in OUTDIR\n"
    "  --html             also index.html and one linked page per script\n"
    "  --graph            also each script's control-flow graph (.dot), drawn (.svg)\n"
    "                     where Graphviz's dot is on the search path\n"

    "  --help             this text\n"
    "  --version          the program's version\n";

ParsedCommand parseSplitCommand(int argc, const char* const* argv) {
    ParsedCommand parsed;
    for (int i = 1; i < argc; ++i) {
        // Looked for ahead of the real parsing, so even "--index --help" gives the help instead of
        // taking --help as a file name.
        if (std::strcmp(argv[i], "--help") == 0) return ParsedCommand{ParsedCommand::Action::Help, {}};
        if (std::strcmp(argv[i], "--version") == 0) return ParsedCommand{ParsedCommand::Action::Version, {}};
    }
    SplitCommand& c = parsed.command;
    int files = 0;
    // Kept apart from c.options so that -s and --structured may be given together, while a second
    // --structured is still refused.
    bool structured = false;  // --structured; the letter s sets the same
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--index") == 0) {
            if (i + 1 >= argc || c.indexFile) return parsed;  // missing, or given twice
            // Takes the next argument even if it starts with a dash, and steps over it so that it
            // is not counted as a file name.
            c.indexFile = argv[++i];
        } else if (arg[0] == '-' && arg[1] == '-') {
            bool* flag = std::strcmp(arg, "--force") == 0        ? &c.force
                         : std::strcmp(arg, "--html") == 0       ? &c.html
                         : std::strcmp(arg, "--graph") == 0      ? &c.graph
                         : std::strcmp(arg, "--structured") == 0 ? &structured
                                                                 : nullptr;
            // Null stands for an unknown option; a flag that is already true means the option was
            // given before.
            if (flag == nullptr || *flag) return parsed;
            *flag = true;
        } else if (arg[0] == '-') {
            if (!decompiler::applySwitchArgument(c.options, arg)) return parsed;
            // Searches everything after the dash, so a version letter counts wherever it stands
            // among the others.
            if (std::strpbrk(arg + 1, "678pP") != nullptr) c.versionGiven = true;
        } else if (files == 0) {
            c.dataFile = arg;
            ++files;
        } else if (files == 1) {
            c.outDir = arg;
            ++files;
        } else {
            return parsed;
        }
    }
    if (structured) c.options.structured = true;
    // With fewer than two names the action stays Usage.
    if (files == 2) parsed.action = ParsedCommand::Action::Split;
    return parsed;
}

namespace {

// The position of a name's 3-letter extension's dot; nothing without one.
std::optional<std::size_t> extensionDot(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // The dot and three characters make 4: "game.001" has 8 characters and its last dot at 4.
    if (dot == std::string::npos || name.size() - dot != 4) return std::nullopt;
    const std::size_t slash = name.rfind('/');
    // The dot may belong to a folder: in "a.b/c" it is also 4 from the end, but the slash comes
    // after it.
    if (slash != std::string::npos && slash > dot) return std::nullopt;
    return dot;
}

// Changes ASCII letters only, so the result does not depend on the locale.
char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

}  // namespace

std::optional<std::string> dataBeside(const std::string& indexFile) {
    const auto dot = extensionDot(indexFile);
    if (!dot) return std::nullopt;
    std::string data = indexFile;
    const char a = upper(data[*dot + 1]);
    const char b = upper(data[*dot + 2]);
    if (data[*dot + 3] != '0' || !((a == '0' && b == '0') || (a == 'L' && b == 'A') || (a == 'H' && b == 'E'))) {
        return std::nullopt;
    }
    // Only the digit is replaced, so the letters keep their case: "game.la0" becomes "game.la1".
    data[*dot + 3] = '1';
    return data;
}

// Not a strict inverse of dataBeside: .LA2 leads to .LA0, which leads back to .LA1.
std::optional<std::string> indexBeside(const std::string& dataFile) {
    const auto found = extensionDot(dataFile);
    if (!found) return std::nullopt;
    const std::size_t dot = *found;
    std::string index = dataFile;
    const char a = upper(index[dot + 1]);
    const char b = upper(index[dot + 2]);
    const char n = index[dot + 3];
    if (a == '0' && b == '0' && n == '1') {
        index[dot + 3] = '0';
    } else if (a == 'L' && b == 'A' && (n == '1' || n == '2')) {
        index[dot + 3] = '0';
    } else if (a == 'H' && b == 'E' && n == '1') {
        index[dot + 3] = '0';
    } else {
        return std::nullopt;
    }
    return index;
}

}  // namespace gamefiles
