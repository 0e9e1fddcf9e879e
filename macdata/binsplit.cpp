// binsplit: splits the Macintosh game data file named first on the command line
// into its member files, named in lower case in the current directory. Further
// arguments are ignored. The exit status is 0 whatever happens; errors are told
// on standard error.
#include "macdata/extract.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        macdata::printUsage();
        return 0;
    }
    macdata::extractDataFile(argv[1]);
    return 0;
}
