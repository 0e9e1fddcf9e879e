#pragma once
// The state of one voxpack run: set up once, shared by the index reader and the
// entry converter, as the two hand the same streams to each other.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "voice/settings.h"

namespace voice {

// The index tables hold this many slots. The slot behind the last entry is read
// as a zero partner of the duplicate test, so at most maxEntries entries fit.
inline constexpr int tableSlots = 32768;
inline constexpr int maxEntries = tableSlots - 1;

// Composed file names ("%sidx", "%sdat", "%smp3") must fit in this many characters.
inline constexpr std::size_t maxNameLength = 255;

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
};

extern RunState run;

// Closes any stream still open and puts every field back to its start value.
void resetRunState();

// Ends the run with `status` (-1 for an error, which the shell sees as 255),
// flushing standard output first so no printed line is lost. Inside
// runCatchingStops() it returns there instead of ending the program.
[[noreturn]] void stopRun(int status);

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
