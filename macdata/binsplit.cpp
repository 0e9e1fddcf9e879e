// binsplit: splits the Macintosh game data file named on the command line into
// its member files, named in lower case, in the current folder or the one -d
// names; -l lists the members instead. Arguments after the data file are ignored.
//
// Exit status: 0 when every member was extracted (or listed), or there were none,
// and for the usage text, --help and --version; 1 when an error ended the run or a
// member was passed over. Errors are told on standard error.
#include <cstdio>
#include <string_view>

#include "common/interrupt.h"
#include "macdata/extract.h"

namespace {

// The text written to standard error when no data file is named.
void printUsage() {
    std::fputs("error: you must specify the mac data file on the command line.\n"
               " i.e. % binsplit \"Sam & Max Demo Data\"\n",
               stderr);
}

void printHelp() {
    std::fputs("usage: binsplit [-d DIR] DATAFILE\n"
               "       binsplit -l DATAFILE\n"
               "Splits a Macintosh game data file into its member files, each named by the\n"
               "member's name in lower case, in the current folder.\n"
               "\n"
               "  -d DIR     extract into DIR (made if missing) instead of the current folder\n"
               "  -l         list each member's length, offset, name and the name it would be\n"
               "             saved as; write nothing\n"
               "  --help     show this text\n"
               "  --version  show the version\n"
               "\n"
               "Exit status: 0 when every member was extracted (or listed), 1 when an error\n"
               "ended the run or a member was passed over.\n",
               stdout);
}

}  // namespace

int main(int argc, char** argv) {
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

    // Only the exact words "-l" and "-d" are options; any other argument, even one
    // that starts with "-", names the data file, as it always has.
    macdata::ExtractSettings settings;
    int next = 1;
    for (; next < argc; ++next) {
        const std::string_view arg = argv[next];
        if (arg == "-l") {
            settings.listOnly = true;
        } else if (arg == "-d" && next + 1 < argc) {
            settings.folder = argv[++next];
        } else if (arg == "-d") {
            next = argc;  // no folder, so no data file either
        } else {
            break;
        }
    }
    if (next >= argc) {
        printUsage();
        return 1;
    }
    settings.dataPath = argv[next];

    common::installInterruptCleanup();
    return macdata::extractDataFile(settings) ? 0 : 1;
}
