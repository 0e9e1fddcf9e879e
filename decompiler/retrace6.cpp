// retrace6: prints one compiled script block as readable pseudo-source.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "common/out_of_memory.h"
#include "common/standard_streams.h"
#include "decompiler/decompile.h"
#include "decompiler/graph.h"
#include "decompiler/options.h"

namespace {

// The exact word, wherever it stands on the command line.
bool asksForVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) return true;
    }
    return false;
}

int run(int argc, char** argv, int& decodedError) {
    if (asksForVersion(argc, argv)) {
        std::printf("retrace6 %s\n", ADVTOOLS_VERSION);
        return 0;
    }
    // The long switches (the structured mode, the graph), taken out before the letters are read.
    bool structured = false;
    bool graph = false;
    std::vector<const char*> words;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--structured") == 0) structured = true;
        else if (i > 0 && std::strcmp(argv[i], "--graph") == 0) graph = true;
        else words.push_back(argv[i]);
    }
    auto commandLine = decompiler::parseCommandLine(static_cast<int>(words.size()), words.data());
    if (!commandLine) {
        decompiler::printUsage(stdout);
        return 0;
    }
    if (structured) commandLine->options.structured = true;
    if (decompiler::structuredConflicts(commandLine->options)) {
        std::fputs("retrace6: --structured cannot be combined with -i, -e, -f or -w\n", stderr);
        return 1;
    }

    std::FILE* file = std::fopen(commandLine->fileName, "rb");
    if (file == nullptr) {
        std::printf("Unable to open %s\n", commandLine->fileName);
        return 1;
    }
    // Only the first 64 KiB of a longer file are ever decoded.
    std::vector<std::uint8_t> bytes(decompiler::maxScriptBytes);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    // A folder opens for reading but cannot be read: that is no script at all, not a
    // script too small to decode.
    const bool unreadable = std::ferror(file) != 0;
    std::fclose(file);
    if (unreadable) {
        std::printf("Unable to open %s\n", commandLine->fileName);
        return 1;
    }

    const decompiler::Sink out = decompiler::Sink::descriptor(STDOUT_FILENO);
    const decompiler::RunResult result = graph ? decompiler::decompileGraph(bytes, commandLine->options, out)
                                               : decompiler::decompileScript(bytes, commandLine->options, out);
    decodedError = result.writeError;
    return result.status;
}

}  // namespace

int main(int argc, char** argv) {
    common::holdClosedStandardDescriptors();
    common::installOutOfMemoryStop(1);
    errno = 0;
    int decodedError = 0;
    const int status = run(argc, argv, decodedError);
    // The decoded text goes to descriptor 1 in large writes, the program's own lines
    // through the stream's buffer. A write of the text that failed gives its cause;
    // else errno as the run left it is the cause of a failed write to the stream, as
    // nothing after a failed write makes a system call that could change it.
    const int knownCause = decodedError != 0 ? decodedError : (std::ferror(stdout) != 0 ? errno : 0);
    return common::finishStandardOutput(knownCause) ? status : 1;
}
