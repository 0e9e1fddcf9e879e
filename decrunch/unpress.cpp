// unpress: expands each crunched file named on the command line into a file
// beside it named like it with ".out" appended.
#include <cstdio>
#include <string>

#include "decrunch/decrunch.h"
#include "decrunch/whole_file.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        // Files that cannot be read, and empty ones, are passed over without a word.
        auto input = decrunch::readWholeFile(path);
        if (!input) continue;
        auto output = decrunch::allocateBuffer(decrunch::unpackedSize(input->bytes()));
        if (!output) continue;
        if (!decrunch::decrunch(input->bytes(), output->bytes())) {
            std::printf("%s: decrunch error\n", argv[i]);
            std::fflush(stdout);
            continue;
        }
        const std::string outPath = path + ".out";
        std::string error;
        if (!decrunch::writeWholeFile(outPath, output->bytes(), error)) {
            std::fprintf(stderr, "%s: cannot write output: %s\n", outPath.c_str(), error.c_str());
        }
    }
    return 0;
}
