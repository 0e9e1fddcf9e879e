#pragma once
// One sound entry of a voice data file (a Creative Voice File or a RIFF WAVE
// file) through the encoder, appended to the new data.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "voice/run_state.h"

namespace voice {

// Converting one entry runs in three steps, so that several encoders can run at
// once and still be retired in entry order: prepareEntry reads the entry and
// writes its temporary file into the slot's folder, the encoder runs there, and
// appendEncoded adds what it wrote to the new data.
//
// The console lines of an entry (and a message that ends it) go to
// run.entryText, to be shown when the entry's turn comes.

// Prepares the entry at `offset` of `voiceInput` in `slot`'s folder and gives
// the encoder command line. False when the entry cannot be converted: the
// message that says why ends run.entryText, and the run is to stop (status -1).
bool prepareEntry(std::FILE* voiceInput, std::int32_t offset, JobSlot& slot, std::string& commandLine);

// The two kinds, each entered with the kind test just read at `offset`: prepare
// the temporary file and give the command line, as prepareEntry does.
bool prepareVocEntry(std::FILE* voiceInput, std::int32_t offset, JobSlot& slot, std::string& commandLine);
bool prepareWavEntry(std::FILE* voiceInput, std::int32_t offset, JobSlot& slot, std::string& commandLine);

// Appends the encoder's file ("tempfile.mp3", ".ogg", ".fla") of `slot`'s folder
// to `dataTemp` and gives the number of bytes appended; -1 when the encoder left
// no such file.
std::int64_t appendEncoded(const JobSlot& slot, std::FILE* dataTemp);

// Appends one formatted console line (or part of one) to run.entryText.
void entryLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Notes the cause line ("voxpack: NAME: CAUSE") of the entry's stop, shown on
// standard error after its lines.
void entryCause(const char* name, int error);

// Reads `count` bytes (at most 255), one at a time, into run.headerBuffer and
// stores a zero byte behind them. Bytes past the end of the file read as 0xFF,
// so a kind test there fails.
void readHeaderBytes(std::FILE* voiceInput, int count);

// One byte; 0xFF past the end of the file.
std::uint8_t readByte(std::FILE* voiceInput);
// Four bytes, least significant first; bytes past the end read as 0xFF.
std::uint32_t readLE32(std::FILE* voiceInput);

// The sample rate in hertz of a Creative Voice time constant.
std::int32_t sampleRateFor(std::uint8_t timeConstant);
// The name printed for a Creative Voice compression byte.
const char* compressionName(std::uint8_t compression);

// Unsigned 8-bit samples as signed 16-bit little-endian ones, the form the
// encoder reads raw: each sample becomes the high byte, its top bit inverted,
// behind a zero low byte. `out` holds two bytes per sample.
void toRawSamples(std::span<const std::uint8_t> samples, std::span<std::uint8_t> out);

}  // namespace voice
