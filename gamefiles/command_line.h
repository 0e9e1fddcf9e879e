#pragma once
// scriptsplit's command line:
//   scriptsplit [-6|-7|-8|-p] [-o] [-i] [-e] [-f] [-w] [-c] [-x] [-h] [-s] [--index INDEXFILE]
//               [--structured] [--force] [--html] [--graph] DATAFILE OUTDIR
// Switches and options stand anywhere; the first other argument is DATAFILE, the second
// OUTDIR. The switch letters are the decompiler's, applied by its own code.
#include <optional>
#include <string>

#include "decompiler/options.h"

namespace gamefiles {

struct SplitCommand {
    decompiler::DecoderOptions options;
    std::string dataFile;
    std::string outDir;
    std::optional<std::string> indexFile;  // as given with --index
    bool versionGiven = false;  // a -6, -7, -8 or -p: the files' own version is then only checked
    bool force = false;         // --force: an earlier result in OUTDIR is replaced
    bool html = false;          // --html: index.html and a page per script besides the tree
    bool graph = false;         // --graph: each script's control-flow graph, .dot and .svg
};

struct ParsedCommand {
    enum class Action { Split, Help, Version, Usage } action = Action::Usage;
    SplitCommand command;  // for Split
};

// Usage for an unknown letter or option, an option given twice, a missing argument (of
// --index, or a file name) and a third file name; Help and Version for --help and --version, which win
// wherever they stand.
ParsedCommand parseSplitCommand(int argc, const char* const* argv);

// The data file beside an index, the other way round: .000 -> .001, .LA0 -> .LA1,
// .HE0 -> .HE1. Nothing for any other name.
std::optional<std::string> dataBeside(const std::string& indexFile);

// The index beside a data file, by the data file's extension: .001 -> .000,
// .LA1 and .LA2 -> .LA0, .HE1 -> .HE0, in the case the name has. Nothing for any other.
std::optional<std::string> indexBeside(const std::string& dataFile);

// The usage text, ending with a newline.
extern const char usageText[];

}  // namespace gamefiles
