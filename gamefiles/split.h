#pragma once
// One scriptsplit run: loads the data file and its index, walks the data file and
// writes every script into OUTDIR. Warnings and errors go to standard error, the
// one summary line to standard output.
#include "gamefiles/command_line.h"

namespace gamefiles {

// The exit status: 0 when every script was written and decoded with status 0, 1 after
// a damaged block, a script decoded with status 1, or an error.
int runSplit(const SplitCommand& command);

}  // namespace gamefiles
