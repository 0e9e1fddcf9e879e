#include "voice/sound_entry.h"

#include <cstring>

#include "voice/run_state.h"
#include "voice/settings.h"

namespace voice {

namespace {

constexpr std::size_t copyBlock = 2048;

bool isCreative(const std::uint8_t* header) { return std::memcmp(header, "Creative", 8) == 0; }
// Only the first 4 bytes count: a RIFF entry need not say WAVE behind them.
bool isRiff(const std::uint8_t* header) { return std::memcmp(header, "RIFF", 4) == 0; }

// Runs the encoder on a prepared temporary file. Any "tempfile.mp3" of an earlier
// sound goes first, so that a missing or failing encoder can be told from a
// working one by the file being there afterwards.
void encode(EncoderInput input, std::int32_t sampleRate) {
    std::remove(mp3TempName);
    runEncoder(buildEncoderCommand(run.settings, input, sampleRate));
}

}  // namespace

std::uint8_t readByte(std::FILE* voiceInput) {
    const int c = std::fgetc(voiceInput);
    return c == EOF ? 0xFF : static_cast<std::uint8_t>(c);
}

void readHeaderBytes(std::FILE* voiceInput, int count) {
    for (int i = 0; i < count; ++i) run.headerBuffer[i] = readByte(voiceInput);
    run.headerBuffer[count] = 0;
}

std::uint32_t readLE32(std::FILE* voiceInput) {
    std::uint32_t value = readByte(voiceInput);
    value |= static_cast<std::uint32_t>(readByte(voiceInput)) << 8;
    value |= static_cast<std::uint32_t>(readByte(voiceInput)) << 16;
    value |= static_cast<std::uint32_t>(readByte(voiceInput)) << 24;
    return value;
}

std::int32_t sampleRateFor(std::uint8_t timeConstant) {
    // The two rates the game uses are exact; the formula would give 11111 and 21739.
    if (timeConstant == 0xA6) return 11025;
    if (timeConstant == 0xD2) return 22050;
    return 1000000 / (256 - timeConstant);
}

const char* compressionName(std::uint8_t compression) {
    switch (compression) {
    case 0: return "8bits";
    case 1: return "4bits";
    case 2: return "2.6bits";
    case 3: return "2bits";
    default: return "Multi";
    }
}

void toRawSamples(std::span<const std::uint8_t> samples, std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[2 * i] = 0;
        out[2 * i + 1] = static_cast<std::uint8_t>(samples[i] ^ 0x80);
    }
}

std::int64_t convertEntry(std::FILE* voiceInput, std::int32_t offset, std::FILE* dataTemp) {
    // A negative offset cannot be sought; like one past the end, it holds no sound.
    bool known = false;
    if (offset >= 0 && std::fseek(voiceInput, offset, SEEK_SET) == 0) {
        readHeaderBytes(voiceInput, 8);
        if (isCreative(run.headerBuffer)) {
            std::printf("VOC found (pos = %d) :\n", static_cast<int>(offset));
            convertVocEntry(voiceInput, offset);
            known = true;
        } else if (isRiff(run.headerBuffer)) {
            std::printf("WAV found (pos = %d) :\n", static_cast<int>(offset));
            convertWavEntry(voiceInput, offset);
            known = true;
        }
    }
    if (!known) {
        std::printf("Unexpected data at offset: %i\n", static_cast<int>(offset));
        stopRun(-1);
    }

    // Not there: the encoder is missing from the search path, or it failed.
    std::FILE* encoded = openOrStop(mp3TempName, "rb");
    std::int64_t total = 0;
    std::uint8_t block[copyBlock];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, encoded);
        if (n == 0) break;
        std::fwrite(block, 1, n, dataTemp);  // write errors surface when dataTemp is closed
        total += static_cast<std::int64_t>(n);
    }
    std::fclose(encoded);
    return total;
}

void convertWavEntry(std::FILE* voiceInput, std::int32_t offset) {
    // RIFF WAVE entry: "RIFF", then the chunk size (32-bit, least significant byte
    // first); the entry is chunk size + 8 bytes, copied whole from "RIFF" on.
    // Positions are sought from the offset: near the end of the file the kind
    // test may have read fewer than 8 bytes.
    std::fseek(voiceInput, offset + 4L, SEEK_SET);
    const std::uint32_t chunkSize = readLE32(voiceInput);
    std::fseek(voiceInput, offset, SEEK_SET);
    std::uint64_t remaining = std::uint64_t{chunkSize} + 8;

    std::FILE* wav = openOrStop(wavTempName, "wb");
    std::uint8_t block[copyBlock];
    // An entry cut short by the end of the file is no error: what is there is encoded.
    while (remaining > 0) {
        const std::size_t want = remaining < copyBlock ? static_cast<std::size_t>(remaining) : copyBlock;
        const std::size_t n = std::fread(block, 1, want, voiceInput);
        if (n == 0) break;
        std::fwrite(block, 1, n, wav);
        remaining -= n;
    }
    closeWritten(wav, wavTempName);
    encode(EncoderInput::WaveCopy, 0);
}

void convertVocEntry(std::FILE* voiceInput, std::int32_t offset) {
    // Creative Voice File, from the offset; numbers least significant byte first:
    //   0  "Creative"    8  rest of the 26-byte header, unread
    //   26 block type (1: sound data)   27 block size, 24-bit
    //   30 time constant   31 compression (0: unsigned 8-bit)   32 samples, block size - 2
    // Only this first block is read.
    std::fseek(voiceInput, offset + 8L, SEEK_SET);
    readHeaderBytes(voiceInput, 18);
    const std::uint8_t blockType = readByte(voiceInput);
    if (blockType != 1) {
        std::printf("Unknown chunk : %02x\n", blockType);
        stopRun(-1);
    }
    std::puts(" Sound Data");
    std::uint32_t blockSize = readByte(voiceInput);
    blockSize |= static_cast<std::uint32_t>(readByte(voiceInput)) << 8;
    blockSize |= static_cast<std::uint32_t>(readByte(voiceInput)) << 16;
    // A block size below 2 leaves no samples (and prints as a negative length).
    std::int32_t sampleCount = static_cast<std::int32_t>(blockSize) - 2;
    std::printf(" - length = %d\n", static_cast<int>(sampleCount));
    const std::uint8_t timeConstant = readByte(voiceInput);
    const std::uint8_t compression = readByte(voiceInput);
    const std::int32_t sampleRate = sampleRateFor(timeConstant);
    std::printf(" - sample rate = %d (%02x)\n", static_cast<int>(sampleRate), timeConstant);
    std::printf(" - compression = %s (%02x)\n", compressionName(compression), compression);
    if (compression != 0) {
        std::puts("Cannot handle compression");
        stopRun(-1);
    }

    std::FILE* raw = openOrStop(rawTempName, "wb");
    std::uint8_t block[copyBlock];
    std::uint8_t converted[2 * copyBlock];
    while (sampleCount > 0) {
        const std::size_t want =
            static_cast<std::size_t>(sampleCount) < copyBlock ? static_cast<std::size_t>(sampleCount) : copyBlock;
        const std::size_t n = std::fread(block, 1, want, voiceInput);
        if (n == 0) break;
        sampleCount -= static_cast<std::int32_t>(n);
        toRawSamples({block, n}, {converted, 2 * n});
        std::fwrite(converted, 1, 2 * n, raw);
    }
    closeWritten(raw, rawTempName);
    encode(EncoderInput::RawSamples, sampleRate);
}

}  // namespace voice
