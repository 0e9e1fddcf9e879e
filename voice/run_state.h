#pragma once
// The state of one voxpack run: set up once, shared by the index reader and the
// entry converter, as the two hand the same streams to each other.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "voice/encoder.h"
#include "voice/job_slots.h"
#include "voice/own_files.h"
#include "voice/settings.h"

namespace voice {

// The index tables hold this many slots. The slot behind the last entry is read
// as a zero partner of the duplicate test, so at most maxEntries entries fit.
inline constexpr int tableSlots = 32768;
inline constexpr int maxEntries = tableSlots - 1;

// Composed file names ("%sidx", "%sdat", the new file) must fit in this many characters.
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

// A lock file while this run holds it.
struct HeldLock {
    std::string name;
    int fd = -1;
    int cleanup = -1;  // registered for removal only once held
};

struct RunState {
    EncoderSettings settings;
    // The run's own index and data are this followed by "idx" or "dat": the
    // input's name (or that of "-o FILE") less its last three characters.
    std::string outputPrefix;
    std::string newName;  // the new file: "-o FILE", else the prefix and the format's suffix
    // Where the fixed temporaries, the work folders and the lock go: "" for the
    // current folder, or FILE's folder (with a "/") under "-o FILE".
    std::string baseFolder;
    bool ownPlace = false;  // "-o FILE" was given: nothing is written beside the input
    std::int32_t converted = 0;  // sounds encoded so far
    std::int64_t startedAt = 0;  // the run's start (monotonicMilliseconds), for the closing line
    std::string outputPath;      // "-o FILE", or empty
    // Every name the run writes or removes, which the input may not be.
    std::vector<std::string> ownNames;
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
    // The standard error line naming the cause of the entry's stop, if any.
    std::string entryCauseText;
    std::string stopCause;
    // The input file, so that none of the program's own names is written over it.
    FileIdentity input;
    // The locks of the folders the run writes in: the run's own (the fixed
    // temporaries, the work folders) and, without "-o", the one of the prefix
    // ("%sidx", "%sdat", the new file), when that is another. Held for the
    // whole run, so a second run on the same files, started from any folder,
    // stops at once.
    HeldLock locks[2];
    MadeFile indexMade, dataMade;
    MadeFile rawMade, wavMade, mp3Made;  // the fixed names in the run's folder (one job); mp3Made: the encoded one
    // The first write to standard output that failed, as its errno; 0 while none.
    int stdoutError = 0;
    // The progress line on standard error, shown only to a person at a terminal.
    bool progress = false;
};

extern RunState run;

// The new file while it is put together, from before the first sound to the
// end. Not in the run state, which is reset by assignment; not a local, as a
// stop leaves frames without running destructors (see runCatchingStops).
extern common::AtomicFile newFileWriter;

// A clock for the length of a run.
std::int64_t monotonicMilliseconds();

// Closes any stream still open and puts every field back to its start value.
void resetRunState();

// Ends the run with `status` (-1 for an error, which the shell sees as 255),
// flushing standard output first so no printed line is lost. Encoders still
// running are stopped and waited for, the work folders removed, the
// temporaries this run made in the current folder and beside the input taken
// away (a full disk stays no fuller than before the run), and the locks let
// go. Inside runCatchingStops() it returns there instead of ending the program.
[[noreturn]] void stopRun(int status);

// Prints the project's line for a fixed message that names no cause, on
// standard error: "voxpack: NAME: CAUSE", the cause being `error`'s text.
void printCause(const char* name, int error);

// Flushes standard output and notes the cause of its first failed write.
void flushStdout();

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

// Flushes a file this program writes. A write that failed on the way (a full
// disk) stops the run with "Cannot write file: %s" rather than hand a short
// file on as if complete.
void flushWritten(std::FILE* file, const char* name);

}  // namespace voice
