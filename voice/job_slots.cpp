#include "voice/job_slots.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/interrupt.h"
#include "voice/own_files.h"
#include "voice/run_state.h"

namespace voice {

namespace {

// An unnamed file for what one encoder prints.
int collectingFile() { return memfd_create("voxpack-encoder-output", MFD_CLOEXEC); }

// Every work folder must fit the interrupt clean-up's tables: it takes four names
// (the folder and its three fixed names) and one encoder; the lock, the temporary
// index and data and the new file's hidden temporary need room too.
constexpr std::uint32_t maxWorkFolders = (common::maxCleanups - 8) / 4 < common::maxChildren
                                             ? (common::maxCleanups - 8) / 4
                                             : common::maxChildren;

void forget(int& cleanup) {
    common::dropCleanup(cleanup);
    cleanup = -1;
}

// Copies the whole of the open file `fd` from its start to `out`, then empties it.
void showCollected(int fd, std::FILE* out) {
    lseek(fd, 0, SEEK_SET);
    char block[4096];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::fwrite(block, 1, static_cast<std::size_t>(n), out);
    }
    std::fflush(out);
    if (ftruncate(fd, 0) != 0) {
        // An unnamed file that cannot be emptied only shows its old text again.
    }
    lseek(fd, 0, SEEK_SET);
}

}  // namespace

void printText(const std::string& text) {
    common::StdoutSection section;
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void setUpSlots(std::vector<JobSlot>& slots, std::uint32_t jobs) {
    if (jobs <= 1) {
        slots.resize(1);
        return;
    }
    const std::uint32_t folders = jobs < maxWorkFolders ? jobs : maxWorkFolders;
    for (std::uint32_t i = 0; i < folders; ++i) {
        JobSlot slot;
        if (!makeWorkFolder(slot.folder)) {
            std::printf("Cannot make work folder: %s\n", "voxpack-XXXXXX");
            stopRun(-1);
        }
        slots.push_back(slot);
        JobSlot& made = slots.back();
        made.folderCleanup = common::addCleanup(AT_FDCWD, made.folder.c_str(), true);
        made.files.raw = common::addCleanup(AT_FDCWD, (made.folder + rawTempName).c_str());
        made.files.wav = common::addCleanup(AT_FDCWD, (made.folder + wavTempName).c_str());
        made.files.mp3 = common::addCleanup(AT_FDCWD, (made.folder + mp3TempName).c_str());
        made.outputFd = collectingFile();
        made.errorFd = collectingFile();
        const bool registered = made.folderCleanup >= 0 && made.files.raw >= 0 && made.files.wav >= 0 &&
                                made.files.mp3 >= 0;
        if (made.outputFd < 0 || made.errorFd < 0) {
            std::printf("Cannot make work folder: %s\n", made.folder.c_str());
            stopRun(-1);
        }
        if (!registered && slots.size() > 1) {
            for (int* cleanup : {&made.files.raw, &made.files.wav, &made.files.mp3, &made.folderCleanup}) {
                common::dropCleanup(*cleanup);
            }
            close(made.outputFd);
            close(made.errorFd);
            rmdir(made.folder.c_str());
            slots.pop_back();
            break;
        }
    }
}

void tearDownSlots(std::vector<JobSlot>& slots) {
    for (JobSlot& slot : slots) stopEncoder(slot.encoder);
    for (JobSlot& slot : slots) {
        if (!slot.folder.empty()) {
            for (const char* name : {rawTempName, wavTempName, mp3TempName}) std::remove((slot.folder + name).c_str());
            rmdir(slot.folder.c_str());
        }
        for (int* cleanup : {&slot.files.raw, &slot.files.wav, &slot.files.mp3, &slot.folderCleanup}) forget(*cleanup);
        for (int* fd : {&slot.outputFd, &slot.errorFd}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }
    slots.clear();
}

JobSlot* freeSlot(std::vector<JobSlot>& slots) {
    for (JobSlot& slot : slots) {
        if (!slot.busy) return &slot;
    }
    return nullptr;
}

std::size_t busySlots(const std::vector<JobSlot>& slots) {
    std::size_t busy = 0;
    for (const JobSlot& slot : slots) busy += slot.busy ? 1 : 0;
    return busy;
}

void startInSlot(JobSlot& slot, std::int32_t k, std::string& text, const std::string& commandLine) {
    slot.busy = true;
    slot.entry = k;
    if (slot.folder.empty()) {
        clearProgress();
        printText(text);
        text.clear();
        startEncoder(encoderWords(commandLine), nullptr, -1, -1, slot.encoder);
    } else {
        slot.text = std::move(text);
        text.clear();
        startEncoder(encoderWords(commandLine), slot.folder.c_str(), slot.outputFd, slot.errorFd, slot.encoder);
    }
}

EncoderEnd finishSlot(JobSlot& slot) {
    const EncoderEnd end = waitEncoder(slot.encoder);
    if (!slot.folder.empty()) {
        clearProgress();
        common::StdoutSection section;
        printText(slot.text);
        showCollected(slot.outputFd, stdout);
        showCollected(slot.errorFd, stderr);
    }
    return end;
}

}  // namespace voice
