#include "voice/run_state.h"

#include <csetjmp>
#include <cstdlib>

namespace voice {

RunState run;

namespace {

// Where stopRun() goes while runCatchingStops() runs; outside the run state, so
// that a reset inside a caught run keeps it.
std::jmp_buf* stopTarget = nullptr;
int stopStatus = 0;

}  // namespace

void resetRunState() {
    for (std::FILE* stream : {run.voiceInput, run.indexTemp, run.dataTemp}) {
        if (stream != nullptr) std::fclose(stream);
    }
    run = RunState{};
}

void stopRun(int status) {
    std::fflush(stdout);
    if (stopTarget != nullptr) {
        stopStatus = status;
        std::longjmp(*stopTarget, 1);
    }
    std::exit(status);
}

std::optional<int> runCatchingStops(void (*body)()) {
    std::jmp_buf target;
    std::jmp_buf* const outer = stopTarget;
    stopTarget = &target;
    if (setjmp(target) != 0) {
        stopTarget = outer;
        return stopStatus;
    }
    body();
    stopTarget = outer;
    return std::nullopt;
}

std::FILE* openOrStop(const char* name, const char* mode) {
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) {
        std::printf("Cannot open file: %s\n", name);
        stopRun(-1);
    }
    return file;
}

void closeWritten(std::FILE*& file, const char* name) {
    const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    const bool closeFailed = std::fclose(file) != 0;
    file = nullptr;
    if (failed || closeFailed) {
        std::printf("Cannot write file: %s\n", name);
        stopRun(-1);
    }
}

}  // namespace voice
