// voxpack: converts the speech of a voice file (or of the Macintosh layout) into
// one new file of encoded sounds (MP3, Ogg Vorbis or FLAC) behind a new offset
// index, by running the outside encoder once per sound, one or several at a time.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "common/child.h"
#include "common/interrupt.h"
#include "common/out_of_memory.h"
#include "common/progress.h"
#include "common/standard_streams.h"
#include "voice/run_state.h"
#include "voice/settings.h"
#include "voice/voice_index.h"

int main(int argc, char** argv) {
    using namespace voice;
    common::installOutOfMemoryStop(-1);
    // A closed standard output gets /dev/null for reading, so prints still fail, and is
    // reported as it would be.
    if (common::holdClosedStandardDescriptors()) run.stdoutError = EBADF;
    const ParsedCommandLine commandLine =
        parseCommandLine({argv, static_cast<std::size_t>(argc)}, run.settings);
    switch (commandLine.action) {
    case Action::Run: break;
    case Action::Usage: printUsage(argc > 0 ? argv[0] : "voxpack"); stopRun(2);
    case Action::Refusal:
        printUsage(argc > 0 ? argv[0] : "voxpack");
        std::puts(commandLine.refusal.c_str());
        stopRun(2);
    case Action::Version: std::printf("voxpack %s\n", ADVTOOLS_VERSION); stopRun(0);
    }
    common::installInterruptCleanup();
    run.jobs = commandLine.jobs == 0 ? common::processorCount() : commandLine.jobs;
    run.progress = common::stderrIsTerminal();
    run.outputPath = commandLine.output;
    run.startedAt = monotonicMilliseconds();
    if (commandLine.layout == InputLayout::Mac) {
        convertMacFiles();
    } else {
        convertSingleFile(commandLine.path);
    }
    assembleOutput();
}
