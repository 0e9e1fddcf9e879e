// binsplit: splits the Macintosh game data file named on the command line into
// its member files, named in lower case, in the current folder or the one -d
// names; -l lists the members instead.
//
// Exit status: 0 when every member was extracted (or listed), or there were none,
// and for the usage text, --help and --version; 1 when an error ended the run, a
// member was passed over, the command line was wrong, or standard output could not
// be written. Errors are told on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/interrupt.h"
#include "common/out_of_memory.h"
#include "common/standard_streams.h"
#include "macdata/extract.h"

namespace {

// The text written to standard error when no data file is named.
void printUsage() {
    std::fputs("error: you must specify the mac data file on the command line.\n"
               " i.e. % binsplit \"Sam & Max Demo Data\"\n",
               stderr);
}

void printHelp() {
    std::fputs("usage: binsplit [-d DIR] [--utf8] [--] DATAFILE\n"
               "       binsplit -l [--utf8] [--] DATAFILE\n"
               "Splits a Macintosh game data file into its member files, each named by the\n"
               "member's name in lower case (a \"/\" in it written as \":\"), in the current\n"
               "folder. Options may stand before or after DATAFILE; \"--\" ends them.\n"
               "\n"
               "  -d DIR     extract into DIR (made if missing) instead of the current folder\n"
               "  -l         list each member's length, offset, name and the name it would be\n"
               "             saved as; write nothing\n"
               "  --utf8     write the names' Mac Roman characters as UTF-8, in the files'\n"
               "             names and in the lines printed\n"
               "  --help     show this text\n"
               "  --version  show the version\n"
               "\n"
               "Exit status: 0 when every member was extracted (or listed), 1 when an error\n"
               "ended the run or a member was passed over.\n",
               stdout);
}

int run(int argc, char** argv) {
    if (argc < 2) {
        printUsage();
        return 0;
    }
    const std::string_view first = argv[1];
    if (first == "--help") {
        printHelp();
        return 0;
    }
    if (first == "--version") {
        std::fputs("binsplit " ADVTOOLS_VERSION "\n", stdout);
        return 0;
    }

    // Options before or after the data file; "--" ends them, and "-" alone is a name.
    // One data file: a second one, or a word that looks like an option and is none,
    // is a mistake the usage text answers.
    macdata::ExtractSettings settings;
    bool optionsEnded = false;
    for (int next = 1; next < argc; ++next) {
        const std::string_view arg = argv[next];
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "-l") {
                settings.listOnly = true;
            } else if (arg == "--utf8") {
                settings.utf8 = true;
            } else if (arg == "-d" && next + 1 < argc) {
                settings.folder = argv[++next];
            } else {
                printUsage();
                return 1;
            }
        } else if (settings.dataPath == nullptr) {
            settings.dataPath = argv[next];
        } else {
            printUsage();
            return 1;
        }
    }
    if (settings.dataPath == nullptr) {
        printUsage();
        return 1;
    }

    common::installInterruptCleanup();
    common::installOutOfMemoryStop(1);
    return macdata::extractDataFile(settings) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    common::holdClosedStandardDescriptors();
    const int status = run(argc, argv);
    return common::finishStandardOutput(macdata::standardOutputError()) ? status : 1;
}
