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

namespace voice {

RunState run;
common::AtomicFile newFileWriter;

namespace {

// Where stopRun() goes while runCatchingStops() runs; outside the run state, so
// that a reset inside a caught run keeps it.
std::jmp_buf* stopTarget = nullptr;
int stopStatus = 0;

// Whether the progress line is on the screen, for the interrupt hook.
volatile std::sig_atomic_t progressOnScreen = 0;

constexpr char clearLine[] = "\r\033[K";

void clearProgressOnInterrupt(int) {
    if (progressOnScreen != 0) {
        const ssize_t ignored = write(STDERR_FILENO, clearLine, sizeof clearLine - 1);
        (void)ignored;
    }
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
        std::fprintf(stderr, "voxpack: standard output: %s\n", std::strerror(run.stdoutError));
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
    // Registered first: an interrupt between the create and the registration
    // would otherwise leave the file behind.
    if (made.cleanup < 0) made.cleanup = common::addCleanup(AT_FDCWD, name);
    std::FILE* file = createOwnFile(name);
    if (file != nullptr) {
        made.made = true;
    } else if (!made.made) {
        forget(made.cleanup);
    }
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
    if (!run.progress) return;
    if (dataFile != nullptr) {
        std::fprintf(stderr, "\rsound %d of %d (%s)\033[K", static_cast<int>(entry), static_cast<int>(of), dataFile);
    } else {
        std::fprintf(stderr, "\rsound %d of %d\033[K", static_cast<int>(entry), static_cast<int>(of));
    }
    if (!run.progressShown) {
        common::setInterruptHook(clearProgressOnInterrupt);
        run.progressShown = true;
        progressOnScreen = 1;
    }
}

void clearProgress() {
    if (!run.progressShown) return;
    std::fputs(clearLine, stderr);
    run.progressShown = false;
    progressOnScreen = 0;
}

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
