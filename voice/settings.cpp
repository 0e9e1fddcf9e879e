/*
 * Turns the command line into encoder settings plus a description of the run, and prints the help
 * text. parseCommandLine walks the arguments once, left to right: an optional encoder selector
 * fixes which options are known, each option's value goes through one of the number readers, and
 * the single argument left over names the input. MP3 values are forced into range, while Vorbis
 * and FLAC values outside their range end in a refusal with a message. Settings are written as
 * options are met, so after a usage or refusal result they may be partly changed.
 */
#include "voice/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace voice {

namespace {

bool startsWithDash(const char* argument) { return argument[0] == '-'; }

}  // namespace

// Lenient reader for the MP3 options: leading blanks and one sign are skipped, digits are read up
// to the first other character, and text without digits gives 0. So "12x" is 12 and "abc" is 0. It
// has no error result; callers clamp what comes back.
std::uint32_t readOptionValue(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The magnitude stops growing at 2^32, which is already past every clamp.
    constexpr std::uint64_t ceiling = std::uint64_t{1} << 32;
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The ceiling below holds magnitude to 2^32 before each step, so ten times it plus a digit
        // fits easily in 64 bits, however many digits follow.
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
        if (magnitude > ceiling) magnitude = ceiling;
    }
    if (!negative) return magnitude >= ceiling ? 0xFFFFFFFFu : static_cast<std::uint32_t>(magnitude);
    // -n held unsigned is 2^32 - n; below -2^31 it stays at 2^31, still "very large".
    if (magnitude > 0x80000000u) magnitude = 0x80000000u;
    // "-1" becomes 0xFFFFFFFF, which the clamps turn into their upper limit. For "-0" the
    // difference is 2^32 itself, and the cast brings it back to 0.
    return static_cast<std::uint32_t>(ceiling - magnitude);
}

// Gives a multiple of 8 from 8 to 160. Rounding down comes first, so the lower limit still catches
// what it turns into 0: 100 becomes 96, 7 becomes 0 and then 8. Both limits are multiples of 8
// themselves.
std::uint32_t clampBitrate(std::uint32_t value) {
    value &= ~std::uint32_t{7};
    if (value > 160) value = 160;
    if (value < 8) value = 8;
    return value;
}

std::uint32_t clampQuality(std::uint32_t value) { return value > 9 ? 9 : value; }

// Accepts digits only, with no sign or blanks, and writes `jobs` only on success. 0 passes as a
// valid count.
bool readJobCount(const char* text, std::uint32_t& jobs) {
    std::uint32_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        // Tested after every digit, so a long number is rejected as soon as it passes the limit.
        if (value > maxJobsValue) return false;
    }
    // Empty text or a first character that is no digit leaves p at the start; anything after the
    // digits leaves it short of the end.
    if (p == text || *p != '\0') return false;
    jobs = value;
    return true;
}

namespace {

// A whole decimal integer (an optional sign, then digits, nothing else) within
// low..high.
bool readCheckedInteger(const char* text, long low, long high, std::uint32_t& value) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Stops long before the multiplication could overflow, and lies far above the limits used
        // here (at most 500). Leading zeros do no harm: "0008" is 8.
        if (magnitude > 100000) return false;
    }
    if (*p != '\0') return false;
    const long signedValue = negative ? -magnitude : magnitude;
    if (signedValue < low || signedValue > high) return false;
    // The callers pass a `low` of 0 or more, so no negative number reaches this cast.
    value = static_cast<std::uint32_t>(signedValue);
    return true;
}

// A decimal number with an optional fraction ("-1", "4.5", "10.00") within -1..10.
bool readVorbisQuality(const char* text, VorbisQuality& quality) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-') ++p;
    // `digits` counts both sides of the point, so ".5" and "5." pass but "." and "-" do not.
    int whole = 0, digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        whole = whole * 10 + (*p - '0');
        if (whole > 100) return false;
    }
    bool fraction = false;  // any fraction digit other than 0
    if (*p == '.') {
        ++p;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) fraction = fraction || *p != '0';
    }
    // The length test ensures the copy below, with its closing zero, is not cut short.
    if (digits == 0 || *p != '\0' || std::strlen(text) >= sizeof quality.text) return false;
    // The limits are compared without floating point: at the outermost whole number only a zero
    // fraction passes. "10.00" and "-1.0" are accepted, "10.01" and "-1.5" are not, and "-0.5"
    // passes because its whole part is below 1.
    const bool inRange = negative ? whole < 1 || (whole == 1 && !fraction) : whole < 10 || (whole == 10 && !fraction);
    if (!inRange) return false;
    std::snprintf(quality.text, sizeof quality.text, "%s", text);
    return true;
}

}  // namespace

void printUsage(const char* programName) {
    // A fresh settings object supplies the defaults shown, so the help follows any change to them.
    const EncoderSettings defaults;
    std::printf("\nUsage: %s <params> [<file> | mac]\n", programName);
    std::puts("\nParams:");
    std::printf("-b <rate>    <rate> is the target bitrate(ABR)/minimal bitrate(VBR) (default:%i)\n",
                static_cast<int>(defaults.minBitrate));
    std::printf("-B <rate>    <rate> is the maximum VBR/ABR bitrate (default:%i)\n",
                static_cast<int>(defaults.maxBitrate));
    std::puts("--vbr        LAME uses the VBR mode (default)");
    std::puts("--abr        LAME uses the ABR mode");
    std::printf("-V <value>   specifies the value (0 - 9) of VBR quality (0=best) (default:%i)\n",
                static_cast<int>(defaults.vbrQuality));
    std::printf("-q <value>   specifies the MPEG algorithm quality (0-9; 0=best) (default:%i)\n",
                static_cast<int>(defaults.algorithmQuality));
    std::puts("--silent     the output of LAME is hidden (default:disabled)");
    std::puts("\n--help     this help message");
    std::puts("\n\nIf a parameter is not given the default value is used");
    std::puts("If using VBR mode for MP3 -b and -B must be multiples of 8; the maximum is 160!");
    std::puts("Use the `mac' option instead of a filename if converting simon2mac sounds");
    std::puts("");
    std::puts("-j <count>   encoders run at once (default:1; 0=one per processor)");
    std::puts("-o <file>    the new file, written there with every file of the run (default: beside the input)");
    std::puts("--version    the version of this program");
    std::puts("");
    std::puts("--vorbis     encode with oggenc into an Ogg Vorbis file (first parameter); its params:");
    std::printf("-q <value>   Vorbis quality (-1 - 10, fractions allowed; 10=best) (default:%s)\n", defaults.vorbisQuality.text);
    std::puts("-b <rate>    minimal bitrate in kbit/s (8 - 500), turns managed mode on (default:off)");
    std::puts("-B <rate>    maximal bitrate in kbit/s (8 - 500), turns managed mode on (default:off)");
    std::puts("--silent     the output of oggenc is hidden unless it fails");
    std::puts("");
    std::puts("--flac       encode with flac into a lossless FLAC file (first parameter); its params:");
    std::printf("-l <level>   compression level (0 - 8; 8=smallest) (default:%u)\n", static_cast<unsigned>(defaults.flacLevel));
    std::puts("--silent     the output of flac is hidden unless it fails");
}

ParsedCommandLine parseCommandLine(std::span<const char* const> arguments, EncoderSettings& settings) {
    ParsedCommandLine result;
    const std::size_t count = arguments.size();
    const auto stop = [&result](Action action) {
        result.action = action;
        return result;
    };
    // The refusal text names the option as typed, for example "Value out of range for -l: 9 (0 to
    // 8)".
    const auto refuse = [&result](const char* option, const char* value, const char* range) {
        result.action = Action::Refusal;
        result.refusal = std::string("Value out of range for ") + option + ": " + value + " (" + range + ")";
        return result;
    };
    if (count < 2) return stop(Action::Usage);

    // The encoder selector counts only as the very first argument.
    std::size_t i = 1;
    // "--mp3" is only skipped: the format stays as the caller passed it in.
    if (std::strcmp(arguments[1], "--mp3") == 0) {
        i = 2;
    } else if (std::strcmp(arguments[1], "--vorbis") == 0) {
        settings.format = EncoderFormat::Vorbis;
        i = 2;
    } else if (std::strcmp(arguments[1], "--flac") == 0) {
        settings.format = EncoderFormat::Flac;
        i = 2;
    }
    const bool mp3 = settings.format == EncoderFormat::Mp3;
    const bool vorbis = settings.format == EncoderFormat::Vorbis;
    const bool flac = settings.format == EncoderFormat::Flac;

    // Reads options until the first argument without a leading "-", which must
    // be the last one: the input.
    for (; i < count; ++i) {
        const char* argument = arguments[i];
        // A file whose name begins with "-" has to be given with a path, such as "./-x".
        if (!startsWithDash(argument)) break;
        const auto is = [argument](const char* name) { return std::strcmp(argument, name) == 0; };
        if (is("--silent")) {
            settings.lameSilent = true;
            continue;
        }
        if (mp3 && (is("--vbr") || is("--abr"))) {
            settings.abrMode = is("--abr");
            continue;
        }
        if (is("--version")) return stop(Action::Version);
        // Every other option takes the next argument as its value, whatever it holds.
        const bool takesValue = is("-j") || is("--jobs") || is("-o") || is("--output") ||
                                (mp3 && (is("-b") || is("-B") || is("-V") || is("-q"))) ||
                                (vorbis && (is("-q") || is("-b") || is("-B"))) || (flac && is("-l"));
        if (!takesValue) return stop(Action::Usage);  // "--help" and every unknown option
        if (i + 1 >= count) return stop(Action::Usage);  // the value would be missing
        // Steps onto the value; the loop's own increment then moves past it. A value may therefore
        // begin with "-", as in "-q -1".
        const char* value = arguments[++i];
        if (is("-j") || is("--jobs")) {
            // A count that is not a plain number is refused rather than read as 0,
            // which would ask for every processor.
            if (!readJobCount(value, result.jobs)) return stop(Action::Usage);
        } else if (is("-o") || is("--output")) {
            if (value[0] == '\0') return stop(Action::Usage);
            result.output = value;
        } else if (mp3) {
            const std::uint32_t number = readOptionValue(value);
            if (is("-b")) settings.minBitrate = clampBitrate(number);
            if (is("-B")) settings.maxBitrate = clampBitrate(number);
            if (is("-V")) settings.vbrQuality = clampQuality(number);
            if (is("-q")) settings.algorithmQuality = clampQuality(number);
        } else if (vorbis && is("-q")) {
            if (!readVorbisQuality(value, settings.vorbisQuality)) return refuse(argument, value, "-1 to 10");
        } else if (vorbis) {
            // 0 in either bound means not given, which no accepted value can be mistaken for, as
            // the smallest is 8.
            std::uint32_t& bound = is("-b") ? settings.vorbisMinBitrate : settings.vorbisMaxBitrate;
            if (!readCheckedInteger(value, 8, 500, bound)) return refuse(argument, value, "8 to 500");
        } else if (!readCheckedInteger(value, 0, 8, settings.flacLevel)) {
            return refuse(argument, value, "0 to 8");
        }
    }
    // Checked after the loop because -b and -B may come in either order. "-b 200 -B 128" is
    // refused with "200 (at most -B 128)".
    if (vorbis && settings.vorbisMinBitrate != 0 && settings.vorbisMaxBitrate != 0 &&
        settings.vorbisMinBitrate > settings.vorbisMaxBitrate) {
        const std::string minimum = std::to_string(settings.vorbisMinBitrate);
        const std::string range = "at most -B " + std::to_string(settings.vorbisMaxBitrate);
        return refuse("-b", minimum.c_str(), range.c_str());
    }
    // With no input, i equals count; with a further argument after the input, i + 1 is below it.
    if (i + 1 != count) return stop(Action::Usage);  // no input, or something after it

    // Only the exact word selects this layout, so a file of that name can be reached as "./mac".
    if (std::strcmp(arguments[i], "mac") == 0) {
        result.layout = InputLayout::Mac;
    } else {
        result.layout = InputLayout::SingleFile;
        result.path = arguments[i];
    }
    return result;
}

}  // namespace voice
