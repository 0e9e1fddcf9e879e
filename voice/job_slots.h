#pragma once
// The places where entries are encoded, one encoder each: with one job the
// current folder, with more a private work folder per job, so that the
// encoder's words (its fixed file names) stay the same whichever slot runs it.
#include <cstdint>
#include <cstdio>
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
    // The run's folder ("" for the current one) or a work folder in it, with a "/".
    std::string folder;
    bool work = false;  // a work folder of its own
    // What the encoder prints, collected to be shown in entry order above the
    // progress line: unnamed files, which leave nothing behind whatever happens.
    int outputFd = -1;
    int errorFd = -1;
    EncoderProcess encoder;
    bool busy = false;
    std::int32_t entry = 0;  // the entry it holds while busy
    std::string text;        // that entry's console lines, not shown yet
    int folderCleanup = -1;
    FixedNameCleanups files;
    // The encoder's input files as this run made them, kept open from one sound
    // to the next and written over (see sound_entry.cpp); null until made.
    std::FILE* rawFile = nullptr;
    std::FILE* wavFile = nullptr;
};

// One slot in `baseFolder` (the run's folder: "" or a name with "/") for a
// single job, else a work folder in it for each job. Each work folder and its fixed names are registered for the
// clean-up as it is made; a run may get fewer work folders than it asked for
// (at least one), never an unregistered one. Stops the run when not even one
// can be made.
void setUpSlots(std::vector<JobSlot>& slots, std::uint32_t jobs, const std::string& baseFolder);

// Stops every encoder still running, removes the work folders with their files
// and closes the collecting files; `slots` ends empty.
void tearDownSlots(std::vector<JobSlot>& slots);

// A slot with no entry, or null when every one is busy.
JobSlot* freeSlot(std::vector<JobSlot>& slots);
std::size_t busySlots(const std::vector<JobSlot>& slots);

// Starts the encoder of entry k with the words of `commandLine`, prepared in
// `slot`; `text` holds the entry's console lines. They and what the encoder
// prints wait for the entry's turn (finishSlot), so the console comes out in
// entry order and never breaks into the progress line.
void startInSlot(JobSlot& slot, std::int32_t k, std::string& text, const std::string& commandLine);

// Waits for the slot's encoder and shows the entry's lines and what the
// encoder printed, each on the stream it went to; with `quiet`, what the
// encoder printed only if it failed.
EncoderEnd finishSlot(JobSlot& slot, bool quiet);

// Writes `text` to standard output as the program's own print.
void printText(const std::string& text);

}  // namespace voice
