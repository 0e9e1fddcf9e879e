#include "voice/run_state.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "common/interrupt.h"
#include "common/progress.h"

namespace voice {

RunState run;
common::AtomicFile newFileWriter;

namespace {

// Where stopRun() goes while runCatchingStops() runs; outside the run state, so
// that a reset inside a caught run keeps it.
std::jmp_buf* stopTarget = nullptr;
int stopStatus = 0;

// The progress line, shown only when the run's progress is (a terminal):
// outside the run state, as it is no value to reset by assignment.
common::ProgressLine* progressLine() {
    static common::ProgressLine line(false);
    static common::ProgressLine shown(true);
    return run.progress ? &shown : &line;
}

void forget(int& cleanup) {
    common::dropCleanup(cleanup);
    cleanup = -1;
}

// Removes a file of the run, if this run made it.
void removeMade(const std::string& name, MadeFile& made) {
    if (made.made) std::remove(name.c_str());
    forget(made.cleanup);
    made.made = false;
}

// Stops what still runs and takes away what only a run in progress needs: the
// encoders, the work folders and their files, the collected encoder output, the
// folder's lock.
void tearDown() {
    clearProgress();
    tearDownSlots(run.slots);
    run.pending.clear();
    for (std::FILE** stream : {&run.indexTemp, &run.dataTemp}) {
        if (*stream != nullptr) std::fclose(*stream);
        *stream = nullptr;
    }
    newFileWriter.discard();  // after a commit there is nothing left to discard
    // A finished run has dropped these already; on any stop before that they go.
    removeMade(run.outputPrefix + "idx", run.indexMade);
    removeMade(run.outputPrefix + "dat", run.dataMade);
    removeMade(run.baseFolder + rawTempName, run.rawMade);
    removeMade(run.baseFolder + wavTempName, run.wavMade);
    removeMade(run.baseFolder + encodedTempName(run.settings.format), run.mp3Made);
    // The locks go last: until the files above are gone, no other run may start here.
    for (HeldLock& lock : run.locks) {
        common::BlockInterrupts held;
        releaseLock(lock.name.c_str(), lock.fd);
        forget(lock.cleanup);
    }
}

}  // namespace

std::int64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void resetRunState() {
    for (std::FILE* stream : {run.voiceInput, run.indexTemp, run.dataTemp}) {
        if (stream != nullptr) std::fclose(stream);
    }
    tearDown();
    for (MadeFile* made : {&run.indexMade, &run.dataMade, &run.rawMade, &run.wavMade, &run.mp3Made}) {
        forget(made->cleanup);
    }
    run = RunState{};
}

void stopRun(int status) {
    tearDown();
    flushStdout();
    if (run.stdoutError != 0) {
        // The lines the run printed were lost: a run that cannot say what it did failed.
        std::fprintf(stderr, "voxpack: cannot write standard output: %s\n", std::strerror(run.stdoutError));
        if (status == 0) status = -1;
    }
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

void printCause(const char* name, int error) {
    std::fprintf(stderr, "voxpack: %s: %s\n", name, std::strerror(error));
}

void flushStdout() {
    if (std::fflush(stdout) != 0 && run.stdoutError == 0) run.stdoutError = errno != 0 ? errno : EIO;
}

void noteMade(const char* name, MadeFile& made) {
    if (made.cleanup < 0) made.cleanup = common::addCleanup(AT_FDCWD, name);
    made.made = true;
}

std::FILE* createMade(const char* name, MadeFile& made) {
    int cleanup = -1;
    std::FILE* file = createOwnFile(name, cleanup);
    if (file == nullptr) return nullptr;
    // Made again for a later sound: the first registration stands.
    if (made.cleanup < 0) {
        made.cleanup = cleanup;
    } else {
        common::dropCleanup(cleanup);
    }
    made.made = true;
    return file;
}

std::FILE* createOrStop(const char* name, MadeFile& made) {
    std::FILE* file = createMade(name, made);
    if (file == nullptr) {
        const int cause = errno;
        std::printf("Cannot open file: %s\n", name);
        printCause(name, cause);
        stopRun(-1);
    }
    return file;
}

void showProgress(std::int32_t entry, std::int32_t of, const char* dataFile) {
    progressLine()->show("sound", static_cast<std::uint64_t>(entry), static_cast<std::uint64_t>(of), dataFile);
}

void clearProgress() { progressLine()->clear(); }

std::FILE* openOrStop(const char* name, const char* mode) {
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) {
        const int cause = errno;
        std::printf("Cannot open file: %s\n", name);
        printCause(name, cause);
        stopRun(-1);
    }
    return file;
}

void flushWritten(std::FILE* file, const char* name) {
    errno = 0;
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        const int cause = errno != 0 ? errno : EIO;
        std::printf("Cannot write file: %s\n", name);
        printCause(name, cause);
        stopRun(-1);
    }
}

}  // namespace voice
