// unpress: expands each crunched file named on the command line into a file
// beside it named like it with ".out" appended.
//
// Standard output carries only the "PATH: decrunch error" lines; every other failure
// is one line on standard error. The exit status is 1 when any file failed, else 0.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/interrupt.h"
#include "decrunch/decrunch.h"
#include "decrunch/whole_file.h"

namespace {

void printUsage(std::FILE* to) {
    std::fputs("usage: unpress FILE...\n"
               "       unpress --help | --version\n"
               "Expands each crunched FILE and writes the result beside it as FILE.out.\n",
               to);
}

// One argument, start to end; false when it failed.
bool unpressFile(const char* arg) {
    const std::string path = arg;
    std::string error;
    auto input = decrunch::readWholeFile(path, error);
    if (!input) {
        std::fprintf(stderr, "unpress: %s: %s\n", arg, error.c_str());
        return false;
    }

    const std::uint32_t size = decrunch::unpackedSize(input->bytes());
    // A trailer claiming more than the stream could ever make is refused before any
    // space is reserved for it: such a file is sure to fail.
    bool expanded = size <= decrunch::largestUnpackedSize(input->size);
    decrunch::OutputFile output;
    const std::string outPath = path + ".out";
    if (expanded) {
        if (!output.open(outPath, size)) {
            std::fprintf(stderr, "unpress: %s: %s\n", arg, std::strerror(errno));
            return false;
        }
        expanded = decrunch::decrunch(input->bytes(), output.bytes());
    }
    input.reset();
    if (!expanded) {
        output.discard();  // an existing file of the output path stays as it was
        const common::StdoutSection printing;
        std::printf("%s: decrunch error\n", arg);
        std::fflush(stdout);
        return false;
    }
    if (!output.commit(error)) {
        std::fprintf(stderr, "%s: cannot write output: %s\n", outPath.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("unpress %s\n", ADVTOOLS_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        printUsage(stdout);
        return 0;
    }
    // An interrupt while an output is written removes its temporary; an older output
    // of the same name stays as it was.
    common::installInterruptCleanup();
    bool allExpanded = true;
    for (int i = 1; i < argc; ++i) {
        if (!unpressFile(argv[i])) allExpanded = false;
    }
    return allExpanded ? 0 : 1;
}
