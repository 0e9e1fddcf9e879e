#include "voice/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace voice {

namespace {

bool startsWithDash(const char* argument) { return argument[0] == '-'; }

}  // namespace

std::uint32_t readOptionValue(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The magnitude stops growing at 2^32, which is already past every clamp.
    constexpr std::uint64_t ceiling = std::uint64_t{1} << 32;
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
        if (magnitude > ceiling) magnitude = ceiling;
    }
    if (!negative) return magnitude >= ceiling ? 0xFFFFFFFFu : static_cast<std::uint32_t>(magnitude);
    // -n held unsigned is 2^32 - n; below -2^31 it stays at 2^31, still "very large".
    if (magnitude > 0x80000000u) magnitude = 0x80000000u;
    return static_cast<std::uint32_t>(ceiling - magnitude);
}

std::uint32_t clampBitrate(std::uint32_t value) {
    value &= ~std::uint32_t{7};
    if (value > 160) value = 160;
    if (value < 8) value = 8;
    return value;
}

std::uint32_t clampQuality(std::uint32_t value) { return value > 9 ? 9 : value; }

bool readJobCount(const char* text, std::uint32_t& jobs) {
    std::uint32_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > maxJobsValue) return false;
    }
    if (p == text || *p != '\0') return false;
    jobs = value;
    return true;
}

void printUsage(const char* programName) {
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
}

ParsedCommandLine parseCommandLine(std::span<const char* const> arguments, EncoderSettings& settings) {
    ParsedCommandLine result;
    const std::size_t count = arguments.size();
    const auto stop = [&result](Action action) {
        result.action = action;
        return result;
    };
    if (count < 2) return stop(Action::Usage);

    // The encoder selector counts only as the very first argument.
    std::size_t i = 1;
    if (std::strcmp(arguments[1], "--mp3") == 0) {
        i = 2;
    } else if (std::strcmp(arguments[1], "--vorbis") == 0) {
        return stop(Action::Refusal);
    }

    // Reads options until the first argument without a leading "-", which must
    // be the last one: the input.
    for (; i < count; ++i) {
        const char* argument = arguments[i];
        if (!startsWithDash(argument)) break;
        // Options taking a value take the next argument, whatever it holds.
        std::uint32_t* target = nullptr;
        bool isBitrate = false;
        if (std::strcmp(argument, "--vbr") == 0) {
            settings.abrMode = false;
        } else if (std::strcmp(argument, "--abr") == 0) {
            settings.abrMode = true;
        } else if (std::strcmp(argument, "--silent") == 0) {
            settings.lameSilent = true;
        } else if (std::strcmp(argument, "-b") == 0) {
            target = &settings.minBitrate;
            isBitrate = true;
        } else if (std::strcmp(argument, "-B") == 0) {
            target = &settings.maxBitrate;
            isBitrate = true;
        } else if (std::strcmp(argument, "-V") == 0) {
            target = &settings.vbrQuality;
        } else if (std::strcmp(argument, "-q") == 0) {
            target = &settings.algorithmQuality;
        } else if (std::strcmp(argument, "-j") == 0 || std::strcmp(argument, "--jobs") == 0) {
            // A count that is not a plain number is refused rather than read as 0,
            // which would ask for every processor.
            if (i + 1 >= count || !readJobCount(arguments[++i], result.jobs)) return stop(Action::Usage);
        } else if (std::strcmp(argument, "--version") == 0) {
            return stop(Action::Version);
        } else {
            return stop(Action::Usage);  // "--help" and every unknown option
        }
        if (target != nullptr) {
            if (i + 1 >= count) return stop(Action::Usage);  // the value would be missing
            const std::uint32_t value = readOptionValue(arguments[++i]);
            *target = isBitrate ? clampBitrate(value) : clampQuality(value);
        }
    }
    if (i + 1 != count) return stop(Action::Usage);  // no input, or something after it

    if (std::strcmp(arguments[i], "mac") == 0) {
        result.layout = InputLayout::Mac;
    } else {
        result.layout = InputLayout::SingleFile;
        result.path = arguments[i];
    }
    return result;
}

}  // namespace voice
