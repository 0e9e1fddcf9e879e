#pragma once
// The program's own standard streams, at its start and at its end.
namespace common {

// A standard descriptor the caller closed (>&-) would be handed to the first file the
// run opens, and the run's own lines would be written into it. Each one closed is taken
// by /dev/null opened for reading only, so a write to it still fails as one to the
// closed descriptor would. Call first in main. Returns whether standard output was closed.
bool holdClosedStandardDescriptors();

// Flushes and closes standard output, where a full disk, /dev/full or a closed
// descriptor may show only now. True when everything printed went out; otherwise one
// line on standard error, "PROGRAM: cannot write standard output: CAUSE", with the cause
// of the first failure: `knownCause` (errno of a failed write the program saw itself;
// 0 for none), else what the flush or the close gives.
bool finishStandardOutput(int knownCause = 0);

}  // namespace common
