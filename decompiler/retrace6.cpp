// retrace6: prints one compiled script block as readable pseudo-source.
#include <cstdio>
#include <vector>

#include "decompiler/decompile.h"
#include "decompiler/options.h"

int main(int argc, char** argv) {
    const auto commandLine = decompiler::parseCommandLine(argc, argv);
    if (!commandLine) {
        decompiler::printUsage(stdout);
        return 0;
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

    return decompiler::decompileScript(bytes, commandLine->options, stdout);
}
