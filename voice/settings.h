#pragma once
// The command line of voxpack and the encoder settings it fills. The parser
// only reads: what the program does with the result (run, print the usage,
// refuse) is for the caller.
#include <cstdint>
#include <span>
#include <string>

namespace voice {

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

// What the command line asks for.
enum class Action {
    Run,      // convert `path` (or the Macintosh layout)
    Usage,    // print the usage text, status 2
    Refusal,  // print "Vorbis not implemented", status 0
    Version,  // print the version, status 0
};

struct ParsedCommandLine {
    Action action = Action::Run;
    InputLayout layout = InputLayout::SingleFile;
    std::string path;  // the voice file, for SingleFile
    // "-j N" / "--jobs N": encoders run at once; 0 asks for one per processor.
    std::uint32_t jobs = 1;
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
