#pragma once
// The line scriptsplit prints for each damaged block the readers report.
#include <cstdio>

#include "gamefiles/damage.h"

namespace gamefiles {

// Prints the warning's line on `stream`. `file` is the file the block stands in (the
// index or the data file); `dataFile` the data file, which a DSCR warning names too.
void printWarning(std::FILE* stream, const Warning& w, const char* file, const char* dataFile);

}  // namespace gamefiles
