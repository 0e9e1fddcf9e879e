#include "voice/sound_entry.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/interrupt.h"
#include "voice/run_state.h"
#include "voice/settings.h"

namespace voice {

namespace {

constexpr std::size_t copyBlock = 2048;

bool isCreative(const std::uint8_t* header) { return std::memcmp(header, "Creative", 8) == 0; }
// Only the first 4 bytes count: a RIFF entry need not say WAVE behind them.
bool isRiff(const std::uint8_t* header) { return std::memcmp(header, "RIFF", 4) == 0; }

// Whether `path` still names the open `file`: nothing has replaced or removed it.
bool stillNamed(const std::string& path, std::FILE* file) {
    struct stat held;
    struct stat named;
    return fstat(fileno(file), &held) == 0 && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Gives one of the fixed files in the slot's folder, to be written from its
// start. The file this run made for an earlier sound is written over while the
// name still reaches it: making a new one for each sound (removing the old
// file, creating the new one) costs more than many encoders take for a short
// sound. Otherwise it is made anew. In the run's folder the name is registered
// for the clean-up the first time this run makes it; a work folder's names
// were registered with the folder.
std::FILE* createEntryFile(JobSlot& slot, const char* name, MadeFile& madeHere) {
    const std::string path = slot.folder + name;
    std::FILE*& kept = name == wavTempName ? slot.wavFile : slot.rawFile;
    if (kept != nullptr) {
        if (stillNamed(path, kept) && std::fseek(kept, 0, SEEK_SET) == 0) return kept;
        std::fclose(kept);
        kept = nullptr;
    }
    if (!slot.work) {
        kept = createMade(path.c_str(), madeHere);
    } else {
        int cleanup = -1;
        kept = createOwnFile(path.c_str(), cleanup);
        common::dropCleanup(cleanup);  // registered with its work folder already
    }
    return kept;
}

// Ends the writing of a fixed file of `length` bytes (what an earlier, longer
// sound left behind it goes); false (with the message in the entry's text) when
// a write failed on the way. The file stays open for the next sound.
bool closeEntryFile(JobSlot& slot, std::FILE* file, const char* name, long length) {
    errno = 0;
    const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    const int cause = errno != 0 ? errno : EIO;
    const bool cutFailed = !failed && (length < 0 || ftruncate(fileno(file), length) != 0);
    if (failed || cutFailed) {
        entryCause(name, failed ? cause : errno);
        entryLine("Cannot write file: %s\n", name);
        std::fclose(file);
        (name == wavTempName ? slot.wavFile : slot.rawFile) = nullptr;
        return false;
    }
    return true;
}

// Readies the slot's folder for the encoder: any "tempfile.mp3" of an earlier
// sound goes first, so that a failing encoder can be told from a working one by
// the file being there afterwards. In the current folder the encoder makes the
// file for this run.
void clearEncodedFile(JobSlot& slot) {
    const std::string path = slot.folder + encodedTempName(run.settings.format);
    std::remove(path.c_str());
    if (!slot.work) noteMade(path.c_str(), run.mp3Made);
}

// A WAVE header for `count` unsigned 8-bit mono samples at `rate`: the
// encoders of Vorbis and FLAC read a Creative Voice sound this way, its
// samples as they are, so nothing of them is changed on the way in.
void writeWaveHeader(std::FILE* file, std::uint32_t count, std::int32_t rate) {
    std::uint8_t header[44];
    const auto put32 = [&header](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const auto put16 = [&header](int at, unsigned v) {
        header[at] = static_cast<std::uint8_t>(v);
        header[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    std::memcpy(header, "RIFF", 4);
    put32(4, 36 + count + (count & 1));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);      // format chunk size
    put16(20, 1);       // PCM
    put16(22, 1);       // one channel
    put32(24, static_cast<std::uint32_t>(rate));
    put32(28, static_cast<std::uint32_t>(rate));  // bytes per second: one byte a sample
    put16(32, 1);       // bytes per sample frame
    put16(34, 8);       // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(40, count);
    std::fwrite(header, 1, sizeof header, file);
}

// The command line for a prepared sound in the run's format.
std::string commandFor(const JobSlot& slot, EncoderInput input, std::int32_t sampleRate, bool maybeStereo) {
    switch (run.settings.format) {
    case EncoderFormat::Mp3: return buildEncoderCommand(run.settings, input, sampleRate);
    case EncoderFormat::Vorbis: return buildVorbisCommand(run.settings, slot.entry, maybeStereo);
    case EncoderFormat::Flac: return buildFlacCommand(run.settings);
    }
    return {};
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

void entryCause(const char* name, int error) {
    run.entryCauseText = std::string("voxpack: ") + name + ": " + std::strerror(error) + "\n";
}

void entryLine(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (n > 0) run.entryText.append(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
}

bool prepareEntry(std::FILE* voiceInput, std::int32_t offset, JobSlot& slot, std::string& commandLine) {
    // A negative offset cannot be sought; like one past the end, it holds no sound.
    if (offset >= 0 && std::fseek(voiceInput, offset, SEEK_SET) == 0) {
        readHeaderBytes(voiceInput, 8);
        if (isCreative(run.headerBuffer)) {
            entryLine("VOC found (pos = %d) :\n", static_cast<int>(offset));
            return prepareVocEntry(voiceInput, offset, slot, commandLine);
        }
        if (isRiff(run.headerBuffer)) {
            entryLine("WAV found (pos = %d) :\n", static_cast<int>(offset));
            return prepareWavEntry(voiceInput, offset, slot, commandLine);
        }
    }
    entryLine("Unexpected data at offset: %i\n", static_cast<int>(offset));
    return false;
}

std::int64_t appendEncoded(const JobSlot& slot, std::FILE* dataTemp) {
    // The encoder ended well and yet wrote nothing here: only its file counts.
    const int encoded = open((slot.folder + encodedTempName(run.settings.format)).c_str(), O_RDONLY | O_CLOEXEC);
    if (encoded < 0) return -1;
    std::int64_t total = 0;
    // An encoded sound of these games is a few KiB: mostly read in one call.
    std::uint8_t block[32 * 1024];
    for (;;) {
        const ssize_t n = read(encoded, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::fwrite(block, 1, static_cast<std::size_t>(n), dataTemp);  // write errors surface when dataTemp is closed
        total += n;
    }
    close(encoded);
    return total;
}

bool prepareWavEntry(std::FILE* voiceInput, std::int32_t offset, JobSlot& slot, std::string& commandLine) {
    // RIFF WAVE entry: "RIFF", then the chunk size (32-bit, least significant byte
    // first); the entry is chunk size + 8 bytes, copied whole from "RIFF" on.
    // Positions are sought from the offset: near the end of the file the kind
    // test may have read fewer than 8 bytes.
    std::fseek(voiceInput, offset + 4L, SEEK_SET);
    const std::uint32_t chunkSize = readLE32(voiceInput);
    // Only to spare the Vorbis encoder a mixdown of a sound that is mono: a
    // format chunk right behind "WAVE" that gives one channel.
    std::uint8_t head[24];
    std::fseek(voiceInput, offset, SEEK_SET);
    const bool mono = std::fread(head, 1, sizeof head, voiceInput) == sizeof head &&
                      std::memcmp(head + 8, "WAVEfmt ", 8) == 0 && head[22] == 1 && head[23] == 0;
    std::fseek(voiceInput, offset, SEEK_SET);
    std::uint64_t remaining = std::uint64_t{chunkSize} + 8;

    std::FILE* wav = createEntryFile(slot, wavTempName, run.wavMade);
    if (wav == nullptr) {
        entryCause(wavTempName, errno);
        entryLine("Cannot open file: %s\n", wavTempName);
        return false;
    }
    std::uint8_t block[copyBlock];
    // An entry cut short by the end of the file is no error: what is there is encoded.
    while (remaining > 0) {
        const std::size_t want = remaining < copyBlock ? static_cast<std::size_t>(remaining) : copyBlock;
        const std::size_t n = std::fread(block, 1, want, voiceInput);
        if (n == 0) break;
        std::fwrite(block, 1, n, wav);
        remaining -= n;
    }
    if (!closeEntryFile(slot, wav, wavTempName, std::ftell(wav))) return false;
    clearEncodedFile(slot);
    commandLine = commandFor(slot, EncoderInput::WaveCopy, 0, !mono);
    return true;
}

bool prepareVocEntry(std::FILE* voiceInput, std::int32_t offset, JobSlot& slot, std::string& commandLine) {
    // Creative Voice File, from the offset; numbers least significant byte first:
    //   0  "Creative"    8  rest of the 26-byte header, unread
    //   26 block type (1: sound data)   27 block size, 24-bit
    //   30 time constant   31 compression (0: unsigned 8-bit)   32 samples, block size - 2
    // Only this first block is read.
    std::fseek(voiceInput, offset + 8L, SEEK_SET);
    readHeaderBytes(voiceInput, 18);
    const std::uint8_t blockType = readByte(voiceInput);
    if (blockType != 1) {
        entryLine("Unknown chunk : %02x\n", blockType);
        return false;
    }
    entryLine(" Sound Data\n");
    std::uint32_t blockSize = readByte(voiceInput);
    blockSize |= static_cast<std::uint32_t>(readByte(voiceInput)) << 8;
    blockSize |= static_cast<std::uint32_t>(readByte(voiceInput)) << 16;
    // A block size below 2 leaves no samples (and prints as a negative length).
    std::int32_t sampleCount = static_cast<std::int32_t>(blockSize) - 2;
    entryLine(" - length = %d\n", static_cast<int>(sampleCount));
    const std::uint8_t timeConstant = readByte(voiceInput);
    const std::uint8_t compression = readByte(voiceInput);
    const std::int32_t sampleRate = sampleRateFor(timeConstant);
    entryLine(" - sample rate = %d (%02x)\n", static_cast<int>(sampleRate), timeConstant);
    entryLine(" - compression = %s (%02x)\n", compressionName(compression), compression);
    if (compression != 0) {
        entryLine("Cannot handle compression\n");
        return false;
    }

    // LAME reads the samples raw, as signed 16-bit; the other encoders read
    // them as they are behind a WAVE header.
    const bool asWave = run.settings.format != EncoderFormat::Mp3;
    const char* const name = asWave ? wavTempName : rawTempName;
    std::FILE* out = createEntryFile(slot, name, asWave ? run.wavMade : run.rawMade);
    if (out == nullptr) {
        entryCause(name, errno);
        entryLine("Cannot open file: %s\n", name);
        return false;
    }
    // The header gives the samples the block promises; only a sound cut short
    // by the end of the file needs it written again below.
    const std::uint32_t promised = sampleCount > 0 ? static_cast<std::uint32_t>(sampleCount) : 0;
    if (asWave) writeWaveHeader(out, promised, sampleRate);
    std::uint8_t block[copyBlock];
    std::uint8_t converted[2 * copyBlock];
    std::uint32_t written = 0;
    while (sampleCount > 0) {
        const std::size_t want =
            static_cast<std::size_t>(sampleCount) < copyBlock ? static_cast<std::size_t>(sampleCount) : copyBlock;
        const std::size_t n = std::fread(block, 1, want, voiceInput);
        if (n == 0) break;
        sampleCount -= static_cast<std::int32_t>(n);
        written += static_cast<std::uint32_t>(n);
        if (asWave) {
            std::fwrite(block, 1, n, out);
        } else {
            toRawSamples({block, n}, {converted, 2 * n});
            std::fwrite(converted, 1, 2 * n, out);
        }
    }
    if (asWave) {
        // A chunk of odd size is padded to an even one; for a sound cut short
        // by the end of the file the header, written again, gives the samples
        // that were there (it is encoded as far as it goes).
        if ((written & 1) != 0) std::fputc(0, out);
    }
    const long length = std::ftell(out);
    if (asWave) {
        if (written != promised) {
            std::fseek(out, 0, SEEK_SET);
            writeWaveHeader(out, written, sampleRate);
        }
    }
    if (!closeEntryFile(slot, out, name, length)) return false;
    clearEncodedFile(slot);
    commandLine = commandFor(slot, asWave ? EncoderInput::WaveCopy : EncoderInput::RawSamples, sampleRate, false);
    return true;
}

}  // namespace voice
