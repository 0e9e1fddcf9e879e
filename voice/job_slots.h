#pragma once
// The places where entries are encoded, one encoder each: with one job the
// current folder, with more a private work folder per job, so that the
// encoder's words (its fixed file names) stay the same whichever slot runs it.
#include <cstdint>
#include <string>
#include <vector>

#include "voice/encoder.h"

namespace voice {

// Clean-up handles for the three fixed names of a folder's entry files.
struct FixedNameCleanups {
    int raw = -1;
    int wav = -1;
    int mp3 = -1;
};

struct JobSlot {
    std::string folder;  // "" for the current folder, else the work folder with a "/"
    // What the encoder prints, collected to be shown in entry order (work
    // folders only): unnamed files, which leave nothing behind whatever happens.
    int outputFd = -1;
    int errorFd = -1;
    EncoderProcess encoder;
    bool busy = false;
    std::int32_t entry = 0;  // the entry it holds while busy
    std::string text;        // that entry's console lines, not shown yet
    int folderCleanup = -1;
    FixedNameCleanups files;
};

// One slot in the current folder for a single job, else a work folder for
// each job. Each work folder and its fixed names are registered for the
// clean-up as it is made; a run may get fewer work folders than it asked for
// (at least one), never an unregistered one. Stops the run when not even one
// can be made.
void setUpSlots(std::vector<JobSlot>& slots, std::uint32_t jobs);

// Stops every encoder still running, removes the work folders with their files
// and closes the collecting files; `slots` ends empty.
void tearDownSlots(std::vector<JobSlot>& slots);

// A slot with no entry, or null when every one is busy.
JobSlot* freeSlot(std::vector<JobSlot>& slots);
std::size_t busySlots(const std::vector<JobSlot>& slots);

// Starts the encoder of entry k with the words of `commandLine`, prepared in
// `slot`; `text` holds the entry's console lines. With one job they are shown
// now and the encoder prints straight to this program's streams; with more,
// both wait for the entry's turn (finishSlot).
void startInSlot(JobSlot& slot, std::int32_t k, std::string& text, const std::string& commandLine);

// Waits for the slot's encoder and, for a work folder, shows the entry's lines
// and what the encoder printed, each on the stream it went to.
EncoderEnd finishSlot(JobSlot& slot);

// Writes `text` to standard output as the program's own print.
void printText(const std::string& text);

}  // namespace voice
