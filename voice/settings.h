#pragma once
// The command line of voxpack, the encoder settings it fills, and the LAME
// command line built from them for one sound.
#include <cstdint>
#include <span>
#include <string>

namespace voice {

// Fixed names, in the current directory, reused by every sound of a run. The
// encoder command holds these names and numbers only, never text from outside.
inline constexpr char rawTempName[] = "tempfile.raw";  // Creative Voice samples, prepared
inline constexpr char wavTempName[] = "tempfile.wav";  // a RIFF WAVE entry, copied whole
inline constexpr char mp3TempName[] = "tempfile.mp3";  // what the encoder writes

// Filled once from the command line, before any file is opened; read only afterwards.
struct EncoderSettings {
    std::uint32_t minBitrate = 24;  // ABR target, VBR minimum; multiple of 8, 8 to 160
    std::uint32_t maxBitrate = 64;  // multiple of 8, 8 to 160
    bool abrMode = false;           // clear: VBR mode
    std::uint32_t vbrQuality = 4;   // 0 to 9
    std::uint32_t algorithmQuality = 2;  // 0 to 9
    bool lameSilent = false;
};

enum class InputLayout {
    SingleFile,  // one voice file that begins with its own offset index
    Mac,         // "voices.idx" with numbered "voices%d.dat" data files
};

struct ParsedCommandLine {
    InputLayout layout = InputLayout::SingleFile;
    std::string path;  // the voice file, for SingleFile
    // "-j N" / "--jobs N": encoders run at once; 0 asks for one per processor.
    std::uint32_t jobs = 1;
};

// `arguments` is the program name followed by the command-line arguments. Fills
// `settings`; does not return after the usage text (status 2), the Vorbis
// refusal or the version (status 0).
ParsedCommandLine parseCommandLine(std::span<const char* const> arguments, EncoderSettings& settings);

// Prints the usage text, always with the default values, and stops with status 2.
[[noreturn]] void printUsage(const char* programName);

// An option value as a decimal integer: leading white space, an optional sign,
// digits up to the first other character; no digits read as 0. A negative value
// wraps to a large unsigned one; a magnitude beyond 32 bits saturates, so it too
// ends up above every clamp.
std::uint32_t readOptionValue(const char* text);
// Down to a multiple of 8, then into 8..160.
std::uint32_t clampBitrate(std::uint32_t value);
// At most 9.
std::uint32_t clampQuality(std::uint32_t value);
// A job count: decimal digits only, at most maxJobsValue; anything else is no count.
inline constexpr std::uint32_t maxJobsValue = 9999;
bool readJobCount(const char* text, std::uint32_t& jobs);

enum class EncoderInput {
    WaveCopy,    // "tempfile.wav"
    RawSamples,  // "tempfile.raw": signed 16-bit little-endian mono at a given rate
};

// The LAME command line that encodes the prepared sound into "tempfile.mp3".
// `sampleRate` (hertz) is used for RawSamples only.
std::string buildEncoderCommand(const EncoderSettings& settings, EncoderInput input, std::int32_t sampleRate);

}  // namespace voice
