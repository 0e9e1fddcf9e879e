#include "voice/run_state.h"

#include <cstdlib>

namespace voice {

RunState run;

void resetRunState() {
    for (std::FILE* stream : {run.voiceInput, run.indexTemp, run.dataTemp}) {
        if (stream != nullptr) std::fclose(stream);
    }
    run = RunState{};
}

void stopRun(int status) {
    std::fflush(stdout);
    std::exit(status);
}

std::FILE* openOrStop(const std::string& name, const char* mode) {
    std::FILE* file = std::fopen(name.c_str(), mode);
    if (file == nullptr) {
        std::printf("Cannot open file: %s\n", name.c_str());
        stopRun(-1);
    }
    return file;
}

void closeWritten(std::FILE*& file, const std::string& name) {
    const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    const bool closeFailed = std::fclose(file) != 0;
    file = nullptr;
    if (failed || closeFailed) {
        std::printf("Cannot write file: %s\n", name.c_str());
        stopRun(-1);
    }
}

}  // namespace voice
