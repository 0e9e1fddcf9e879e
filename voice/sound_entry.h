#pragma once
// One sound entry of a voice data file (a Creative Voice File or a RIFF WAVE
// file) through the encoder, appended to the new data.
#include <cstdint>
#include <cstdio>
#include <span>

namespace voice {

// Converts the entry at `offset` of `voiceInput` and appends the encoder's output
// to `dataTemp`; returns the number of bytes appended. Stops the run (status -1)
// when the entry cannot be converted or the encoder leaves no "tempfile.mp3".
std::int64_t convertEntry(std::FILE* voiceInput, std::int32_t offset, std::FILE* dataTemp);

// The two kinds, each entered with the kind test just read at `offset`: prepares
// its temporary file and runs the encoder on it.
void convertVocEntry(std::FILE* voiceInput, std::int32_t offset);
void convertWavEntry(std::FILE* voiceInput, std::int32_t offset);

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
