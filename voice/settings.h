#pragma once
// The command line of voxpack and the encoder settings it fills. The parser
// only reads: what the program does with the result (run, print the usage,
// refuse) is for the caller.
#include <cstdint>
#include <span>
#include <string>

namespace voice {

// The encoder, chosen by the first argument.
enum class EncoderFormat {
    Mp3,     // LAME: "lame", the new file "%smp3"
    Vorbis,  // Ogg Vorbis: "oggenc", the new file "%sogg"
    Flac,    // FLAC: "flac", the new file "%sfla"
};

// The Vorbis quality is kept as the decimal text it was given in (checked to lie
// in -1..10), so that the encoder reads exactly the number the user wrote.
struct VorbisQuality {
    char text[16] = "3";
};

// Filled once from the command line, before any file is opened; read only afterwards.
struct EncoderSettings {
    EncoderFormat format = EncoderFormat::Mp3;
    std::uint32_t minBitrate = 24;  // ABR target, VBR minimum; multiple of 8, 8 to 160
    std::uint32_t maxBitrate = 64;  // multiple of 8, 8 to 160
    bool abrMode = false;           // clear: VBR mode
    std::uint32_t vbrQuality = 4;   // 0 to 9
    std::uint32_t algorithmQuality = 2;  // 0 to 9
    bool lameSilent = false;        // "--silent", for every format: the encoder's output is hidden
    // Vorbis: the quality, and the bitrate bounds of managed mode in kbit/s
    // (8 to 500; 0: not given; managed mode is on when either is given).
    VorbisQuality vorbisQuality;
    std::uint32_t vorbisMinBitrate = 0;
    std::uint32_t vorbisMaxBitrate = 0;
    std::uint32_t flacLevel = 8;  // FLAC compression level, 0 to 8
};


enum class InputLayout {
    SingleFile,  // one voice file that begins with its own offset index
    Mac,         // "voices.idx" with numbered "voices%d.dat" data files
};

// What the command line asks for.
enum class Action {
    Run,      // convert `path` (or the Macintosh layout)
    Usage,    // print the usage text, status 2
    Refusal,  // print the usage text and `refusal`, status 2
    Version,  // print the version, status 0
};

struct ParsedCommandLine {
    Action action = Action::Run;
    InputLayout layout = InputLayout::SingleFile;
    std::string path;  // the voice file, for SingleFile
    // "-j N" / "--jobs N": encoders run at once; 0 asks for one per processor.
    std::uint32_t jobs = 1;
    // "-o FILE" / "--output FILE": where the new file goes, and with it every
    // file the run makes; empty: beside the input, as named from it.
    std::string output;
    std::string refusal;  // the line naming a value out of its range
};

// `arguments` is the program name followed by the command-line arguments. Fills
// `settings` and says what to do; prints nothing.
ParsedCommandLine parseCommandLine(std::span<const char* const> arguments, EncoderSettings& settings);

// Prints the usage text, always with the default values.
void printUsage(const char* programName);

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

}  // namespace voice
