#include "voice/job_slots.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/files.h"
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

// Whether the encoder printed nothing into `fd`: most print nothing, and then
// there is nothing to show or to empty. One call, which leaves the offset at the
// end: at the start when the file is empty, ready for the next encoder.
bool isEmpty(int fd) { return lseek(fd, 0, SEEK_END) == 0; }

// Copies the whole of the open file `fd` from its start to `out`, then empties it.
void showCollected(int fd, std::FILE* out) {
    if (isEmpty(fd)) return;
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

void discardCollected(int fd) {
    if (isEmpty(fd)) return;
    if (ftruncate(fd, 0) != 0) {
        // Shown with the next sound's output instead; nothing is lost or left.
    }
    lseek(fd, 0, SEEK_SET);
}

}  // namespace

void printText(const std::string& text) {
    common::StdoutSection section;
    std::fputs(text.c_str(), stdout);
    flushStdout();
}

void setUpSlots(std::vector<JobSlot>& slots, std::uint32_t jobs, const std::string& baseFolder) {
    if (jobs <= 1) {
        JobSlot& slot = slots.emplace_back();
        slot.folder = baseFolder;
        slot.outputFd = collectingFile();
        slot.errorFd = collectingFile();
        if (slot.outputFd < 0 || slot.errorFd < 0) {
            const int cause = errno;
            std::printf("Cannot collect the encoder's output: %s\n", std::strerror(cause));
            stopRun(-1);
        }
        return;
    }
    const std::uint32_t folders = jobs < maxWorkFolders ? jobs : maxWorkFolders;
    const char* const encodedName = encodedTempName(run.settings.format);
    // No local here owns memory across a stop, which leaves this frame without
    // running destructors: the names live in the slots.
    for (std::uint32_t i = 0; i < folders; ++i) {
        int cause = 0;
        {
            common::CreatedFolder created;
            if (common::createWorkFolder(AT_FDCWD, (baseFolder + "voxpack-").c_str(), created)) {
                JobSlot& made = slots.emplace_back();
                made.folder = created.name + "/";
                made.work = true;
                made.folderCleanup = created.cleanup;
            } else {
                cause = errno;
            }
        }
        if (cause != 0) {
            // A full clean-up table leaves the run with the folders it has.
            if (cause == ENOBUFS && !slots.empty()) break;
            std::printf("Cannot make work folder: %s: %s\n", (baseFolder + "voxpack-XXXXXX").c_str(),
                        std::strerror(cause));
            stopRun(-1);
        }
        JobSlot& added = slots.back();
        // Registered before the encoder can make them, so an interrupt finds them.
        added.files.raw = common::addCleanup(AT_FDCWD, (added.folder + rawTempName).c_str());
        added.files.wav = common::addCleanup(AT_FDCWD, (added.folder + wavTempName).c_str());
        added.files.mp3 = common::addCleanup(AT_FDCWD, (added.folder + encodedName).c_str());
        added.outputFd = collectingFile();
        added.errorFd = collectingFile();
        if (added.outputFd < 0 || added.errorFd < 0) {
            cause = errno;
            std::printf("Cannot make work folder: %s: %s\n", added.folder.c_str(), std::strerror(cause));
            stopRun(-1);
        }
        const bool registered = added.files.raw >= 0 && added.files.wav >= 0 && added.files.mp3 >= 0;
        if (!registered && slots.size() > 1) {
            for (int* cleanup : {&added.files.raw, &added.files.wav, &added.files.mp3}) common::dropCleanup(*cleanup);
            close(added.outputFd);
            close(added.errorFd);
            rmdir(added.folder.c_str());
            common::dropCleanup(added.folderCleanup);
            slots.pop_back();
            break;
        }
    }
}

void tearDownSlots(std::vector<JobSlot>& slots) {
    const char* const encodedName = encodedTempName(run.settings.format);
    for (JobSlot& slot : slots) stopEncoder(slot.encoder);
    for (JobSlot& slot : slots) {
        for (std::FILE** kept : {&slot.rawFile, &slot.wavFile}) {
            if (*kept != nullptr) std::fclose(*kept);
            *kept = nullptr;
        }
        if (slot.work) {
            for (const char* name : {rawTempName, wavTempName, encodedName}) std::remove((slot.folder + name).c_str());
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
    slot.text = std::move(text);
    text.clear();
    startEncoder(encoderWords(commandLine), slot.folder.empty() ? nullptr : slot.folder.c_str(), slot.outputFd,
                 slot.errorFd, slot.encoder);
}

EncoderEnd finishSlot(JobSlot& slot, bool quiet) {
    const EncoderEnd end = waitEncoder(slot.encoder);
    clearProgress();
    common::StdoutSection section;
    printText(slot.text);
    slot.text.clear();
    if (quiet && end.succeeded()) {
        for (int fd : {slot.outputFd, slot.errorFd}) discardCollected(fd);
    } else {
        showCollected(slot.outputFd, stdout);
        showCollected(slot.errorFd, stderr);
    }
    return end;
}

}  // namespace voice
