/*
 * Turns the settings and one sound into an encoder command line, and runs that line as a child
 * process. A line from one of the three build functions goes through encoderWords to startEncoder,
 * and the run is then closed by waitEncoder or stopEncoder. EncoderProcess carries the state
 * between those calls: a negative child.pid means there is nothing to wait for, and end holds the
 * outcome. The build functions and the splitter depend on each other, since a space inside a value
 * would become a word boundary.
 */
#include "voice/encoder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "common/interrupt.h"

namespace voice {

EncoderStandIn encoderStandIn = nullptr;

std::string buildEncoderCommand(const EncoderSettings& settings, EncoderInput input, std::int32_t sampleRate) {
    // All settings are clamped to at most 160, so they print alike as signed.
    char mode[1024];
    // minBitrate has two roles: the average to aim for with --abr, the lowest bitrate allowed with
    // --vbr-new.
    if (settings.abrMode) {
        std::snprintf(mode, sizeof mode, "--abr %i", static_cast<int>(settings.minBitrate));
    } else {
        std::snprintf(mode, sizeof mode, "--vbr-new -b %i", static_cast<int>(settings.minBitrate));
    }
    // strncat's limit leaves out the terminating null, hence the extra 1 taken off.
    if (settings.lameSilent) std::strncat(mode, " --silent", sizeof mode - std::strlen(mode) - 1);

    char command[2048];
    if (input == EncoderInput::WaveCopy) {
        std::snprintf(command, sizeof command, "lame -t -q %i %s -V %i -B %i --resample 22.05 -m m %s %s",
                      static_cast<int>(settings.algorithmQuality), mode, static_cast<int>(settings.vbrQuality),
                      static_cast<int>(settings.maxBitrate), wavTempName, mp3TempName);
    } else {
        // A raw file has no header, so -r and -s must tell LAME what a WAVE file says itself.
        std::snprintf(command, sizeof command,
                      "lame -t -q %i %s -V %i -B %i --resample 22.05 -m m -r -s %d %s %s",
                      static_cast<int>(settings.algorithmQuality), mode, static_cast<int>(settings.vbrQuality),
                      static_cast<int>(settings.maxBitrate), static_cast<int>(sampleRate), rawTempName,
                      mp3TempName);
    }
    return command;
}

namespace {

// The names of each format, in the order of EncoderFormat.
struct FormatNames {
    const char* program;
    const char* encodedName;
    const char* suffix;
};
constexpr FormatNames formatNames[] = {
    {"lame", mp3TempName, "mp3"},
    {"oggenc", oggTempName, "ogg"},
    {"flac", flaTempName, "fla"},
};

// The enum's number is the row index, so a new format needs its row at the matching position.
const FormatNames& namesOf(EncoderFormat format) { return formatNames[static_cast<int>(format)]; }

}  // namespace

const char* newFileSuffix(EncoderFormat format) { return namesOf(format).suffix; }
const char* encoderProgram(EncoderFormat format) { return namesOf(format).program; }
const char* encodedTempName(EncoderFormat format) { return namesOf(format).encodedName; }

std::string buildVorbisCommand(const EncoderSettings& settings, std::int32_t entry, bool downmix) {
    // Output and input come last, as with every encoder here: "-o OUTPUT INPUT".
    std::string command = "oggenc";
    if (settings.lameSilent) command += " -Q";
    command += std::string(" -q ") + settings.vorbisQuality.text;
    // Zero means no limit, and either limit alone turns on managed mode: minimum 0 and maximum 96
    // give " --managed -M 96".
    if (settings.vorbisMinBitrate != 0 || settings.vorbisMaxBitrate != 0) {
        command += " --managed";
        if (settings.vorbisMinBitrate != 0) command += " -m " + std::to_string(settings.vorbisMinBitrate);
        if (settings.vorbisMaxBitrate != 0) command += " -M " + std::to_string(settings.vorbisMaxBitrate);
    }
    command += " --resample 22050";
    if (downmix) command += " --downmix";
    command += " -s " + std::to_string(entry);
    command += std::string(" -o ") + oggTempName + " " + wavTempName;
    return command;
}

std::string buildFlacCommand(const EncoderSettings& settings) {
    std::string command = "flac";
    if (settings.lameSilent) command += " --silent";
    command += " -" + std::to_string(settings.flacLevel);
    command += std::string(" -o ") + flaTempName + " " + wavTempName;
    return command;
}

// For "flac -5", the space at 4 ends "flac" and the next word starts at 5. No further space is
// found, so the huge count is clipped by substr to the rest, "-5". Two spaces in a row would give
// an empty word.
std::vector<std::string> encoderWords(const std::string& commandLine) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = commandLine.find(' ', start);
        words.push_back(commandLine.substr(start, space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return words;
}

namespace {

// An exit status of 3 gives Exited with 3; death by SIGTERM gives Killed with 15.
EncoderEnd endOf(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) return {EncoderEnd::Kind::Killed, WTERMSIG(waitStatus)};
    return {EncoderEnd::Kind::Exited, WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 0};
}

}  // namespace

void startEncoder(const std::vector<std::string>& words, const char* folder, int outputFd, int errorFd,
                  EncoderProcess& process) {
    // Clears the previous sound's outcome. An encoder still running here would be lost track of,
    // so wait for it or stop it first.
    process = EncoderProcess{};
    std::fflush(stdout);
    if (encoderStandIn != nullptr) {
        process.end = {EncoderEnd::Kind::Exited, encoderStandIn(words)};
        return;
    }
    const common::SpawnResult result = common::spawnChild(words, folder, outputFd, errorFd, process.child);
    switch (result.failure) {
    // The end still reads as Exited with 0 here, and means nothing until waitEncoder or
    // stopEncoder replaces it.
    case common::SpawnResult::Failure::None: break;
    case common::SpawnResult::Failure::NotFound: process.end = {EncoderEnd::Kind::NotFound, 0}; break;
    case common::SpawnResult::Failure::Folder: process.end = {EncoderEnd::Kind::NoFolder, result.error}; break;
    case common::SpawnResult::Failure::Start: process.end = {EncoderEnd::Kind::CannotStart, result.error}; break;
    }
}

EncoderEnd waitEncoder(EncoderProcess& process) {
    if (process.child.pid < 0) return process.end;
    int waitStatus = 0;
    if (common::waitChild(process.child, waitStatus)) {
        process.end = endOf(waitStatus);
    } else {
        // A failed wait shares this kind with a failed start, so succeeded() is false.
        process.end = {EncoderEnd::Kind::CannotStart, errno};
    }
    return process.end;
}

// Does nothing without a running child, so tearDownSlots can call it for idle slots too.
void stopEncoder(EncoderProcess& process) {
    if (process.child.pid < 0) return;
    int waitStatus = 0;
    common::stopChild(process.child, &waitStatus);
    process.end = endOf(waitStatus);
}

}  // namespace voice
