// crunch IN OUT: writes IN crunched to OUT with the tests' cruncher, which is how
// the bundled examples are made.
#include <cstdio>

#include "support/cruncher.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crunch IN OUT\n");
        return 2;
    }
    auto data = testsupport::readFile(argv[1]);
    if (!data) {
        std::fprintf(stderr, "crunch: cannot read %s\n", argv[1]);
        return 1;
    }
    testsupport::writeFile(argv[2], testsupport::crunch(*data).file);
    return 0;
}
