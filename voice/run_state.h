#pragma once
// The state of one voxpack run: set up once, shared by the index reader and the
// entry converter, as the two hand the same streams to each other.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "voice/encoder.h"
#include "voice/job_slots.h"
#include "voice/own_files.h"
#include "voice/settings.h"

namespace voice {

// The index tables hold this many slots. The slot behind the last entry is read
// as a zero partner of the duplicate test, so at most maxEntries entries fit.
inline constexpr int tableSlots = 32768;
inline constexpr int maxEntries = tableSlots - 1;

// Composed file names ("%sidx", "%sdat", "%smp3") must fit in this many characters.
inline constexpr std::size_t maxNameLength = 255;

// An entry handled but not yet retired: its index value is written, and its
// sound appended, in entry order.
struct PendingEntry {
    std::int32_t entry = 0;
    int slot = -1;  // -1: a duplicate, which has no sound of its own
};

// A file of the run in the current folder or beside the input, as far as an
// interrupt or a failed encoder must take it away again.
struct MadeFile {
    bool made = false;   // this run created it
    int cleanup = -1;    // its entry in the interrupt clean-up
};

struct RunState {
    EncoderSettings settings;
    // All of the program's own file names are this followed by "idx", "dat" or "mp3".
    std::string outputPrefix;
    std::FILE* voiceInput = nullptr;  // the voice file, or "voices.idx" then a data file
    std::FILE* indexTemp = nullptr;   // "%sidx": the new index, growing one value per entry
    std::FILE* dataTemp = nullptr;    // "%sdat": the encoded sounds, back to back
    // The data file number of voiceInput in the Macintosh layout; -1 while it is
    // "voices.idx", which is no data file.
    std::int32_t openFileNumber = -1;
    std::int32_t entryCount = 0;
    std::int32_t entryOffsets[tableSlots] = {};
    std::uint32_t entryFileNumbers[tableSlots] = {};  // Macintosh layout only
    // The last header bytes read, followed by a zero byte.
    std::uint8_t headerBuffer[256] = {};

    // Encoders that may run at once; each has a slot, busy from the start of its
    // entry until that entry is retired.
    std::uint32_t jobs = 1;
    std::vector<JobSlot> slots;
    std::deque<PendingEntry> pending;  // in entry order
    std::int64_t position = 0;         // where the next converted sound will begin
    // The console lines of the entry being prepared, its encoder command line,
    // and the lines of an entry that stops the run, shown once the entries
    // before it are finished. Here, not in locals: a stop leaves frames without
    // running their destructors.
    std::string entryText;
    std::string commandLine;
    std::string stopText;
    // The input file, so that none of the program's own names is written over it.
    FileIdentity input;
    int lockFd = -1;  // the folder's lock while held
    int lockCleanup = -1;
    MadeFile indexMade, dataMade;
    MadeFile rawMade, wavMade, mp3Made;  // the fixed names in the current folder (one job)
    // An encoder failed: its stop takes the temporaries this run made away too.
    bool removeTemporariesOnStop = false;
    // The progress line on standard error, shown only to a person at a terminal.
    bool progress = false;
    bool progressShown = false;
};

extern RunState run;

// Closes any stream still open and puts every field back to its start value.
void resetRunState();

// Ends the run with `status` (-1 for an error, which the shell sees as 255),
// flushing standard output first so no printed line is lost. Encoders still
// running are stopped and waited for, the work folders removed and the folder's
// lock let go; the temporaries in the current folder and beside the input stay,
// unless an encoder failed (removeTemporariesOnStop). Inside runCatchingStops()
// it returns there instead of ending the program.
[[noreturn]] void stopRun(int status);

// Stops the run (status -1) after a failed encoder: the temporaries this run
// made go too, so nothing of a half-encoded run is left.
[[noreturn]] void stopRemovingTemporaries();

// Creates one of the run's own files with createOwnFile; `made` records it for
// the clean-up. Null on failure.
std::FILE* createMade(const char* name, MadeFile& made);
// The same, or stops the run with "Cannot open file: %s" (status -1).
std::FILE* createOrStop(const char* name, MadeFile& made);

// Registers `name` (made in the current folder) for removal on an interrupt,
// once; `made` remembers it.
void noteMade(const char* name, MadeFile& made);

// The progress line: shows "sound K of N" (with `dataFile`, when not null),
// rewritten in place; clearProgress() takes it away before anything else is
// printed and at the end.
void showProgress(std::int32_t entry, std::int32_t of, const char* dataFile);
void clearProgress();

// Runs `body` (a whole run, for tests and fuzzers that go on afterwards) and
// returns the status of the stop that ended it, or nothing if it returned. A stop
// leaves the frames in between without running destructors, so none of them may
// hold an object that owns anything; the streams of the run stay open in `run`
// for resetRunState() to close.
std::optional<int> runCatchingStops(void (*body)());

// Opens `name`, or stops the run with "Cannot open file: %s" (status -1).
std::FILE* openOrStop(const char* name, const char* mode);

// Closes a file this program wrote and sets `file` to null. A write that failed
// on the way (a full disk) stops the run with "Cannot write file: %s" rather
// than hand a short file on as if complete.
void closeWritten(std::FILE*& file, const char* name);

}  // namespace voice
