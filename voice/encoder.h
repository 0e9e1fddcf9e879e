#pragma once
// The encoder's words for one sound, and starting it, waiting for its end and
// stopping it. The encoder ("lame", "oggenc" or "flac") is started directly,
// found by its name on the search path, with the words of its command line and
// no command interpreter in between, so its end (exit status or signal) is its
// own and a signal to it reaches it.
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/child.h"
#include "voice/settings.h"

namespace voice {

// Fixed names, in the current directory, reused by every sound of a run. The
// encoder command holds these names and numbers only, never text from outside.
inline constexpr char rawTempName[] = "tempfile.raw";  // Creative Voice samples, prepared
inline constexpr char wavTempName[] = "tempfile.wav";  // a RIFF WAVE entry, copied whole
inline constexpr char mp3TempName[] = "tempfile.mp3";  // what LAME writes
inline constexpr char oggTempName[] = "tempfile.ogg";  // what oggenc writes
inline constexpr char flaTempName[] = "tempfile.fla";  // what flac writes

// The new file's last three characters, after the prefix: "mp3", "ogg", "fla".
const char* newFileSuffix(EncoderFormat format);

// The program started for `format`: "lame", "oggenc" or "flac".
const char* encoderProgram(EncoderFormat format);

// The file the encoder of `format` writes.
const char* encodedTempName(EncoderFormat format);

enum class EncoderInput {
    WaveCopy,    // "tempfile.wav": a RIFF WAVE entry, or (Vorbis, FLAC) a Creative
                 // Voice entry's samples as they are behind a WAVE header
    RawSamples,  // "tempfile.raw": signed 16-bit little-endian mono at a given rate
};

// The LAME command line that encodes the prepared sound into "tempfile.mp3".
// `sampleRate` (hertz) is used for RawSamples only.
std::string buildEncoderCommand(const EncoderSettings& settings, EncoderInput input, std::int32_t sampleRate);

// The oggenc command line that encodes "tempfile.wav" into "tempfile.ogg" at
// 22050 Hz, with the stream's serial number fixed to the entry number so that
// every run gives the same bytes; `downmix` for a sound that may have more
// than one channel.
std::string buildVorbisCommand(const EncoderSettings& settings, std::int32_t entry, bool downmix);

// The flac command line that encodes "tempfile.wav" into "tempfile.fla".
std::string buildFlacCommand(const EncoderSettings& settings);

// The words of a command line built by buildEncoderCommand: it holds only fixed
// names and numbers, separated by single spaces, so splitting at each space
// gives back exactly the words it was built from.
std::vector<std::string> encoderWords(const std::string& commandLine);

// How an encoder run ended.
struct EncoderEnd {
    enum class Kind {
        Exited,       // `code` is the exit status
        Killed,       // `code` is the signal
        NotFound,     // no "lame" on the search path
        NoFolder,     // the folder to run it in cannot be entered; `code` is the errno
        CannotStart,  // `code` is the errno of the failed start
    };
    Kind kind = Kind::Exited;
    int code = 0;

    bool succeeded() const { return kind == Kind::Exited && code == 0; }
};

// One started encoder.
struct EncoderProcess {
    common::ChildProcess child;  // pid -1: not running (never started, or already waited for)
    EncoderEnd end;              // how it ended, once it has (or why it never started)
};

// Starts the command line's words with `folder` as the encoder's current folder
// (nullptr: this process's own), so the fixed names of the words are taken
// there. `outputFd` and `errorFd` become the encoder's standard output and
// error (-1: this process's own). Standard output is flushed first, so the
// program's lines come before the encoder's. The process is registered with the
// interrupt clean-up before any signal can end this program, so an interrupt
// never leaves it running. A start that fails leaves `process` not running with
// its end set.
void startEncoder(const std::vector<std::string>& words, const char* folder, int outputFd, int errorFd,
                  EncoderProcess& process);

// Waits until a started encoder has ended and gives its end. For one that never
// started, gives the end set then.
EncoderEnd waitEncoder(EncoderProcess& process);

// Asks a running encoder to end (SIGTERM; SIGKILL for one that ignores that
// for two seconds) and waits for it.
void stopEncoder(EncoderProcess& process);

// An in-process stand-in for the encoder, for fuzzers: run by startEncoder in
// place of a process (always in the current folder), it gives the exit status
// the encoder would. No reset touches it.
using EncoderStandIn = int (*)(const std::vector<std::string>& words);
extern EncoderStandIn encoderStandIn;  // nullptr: start the real "lame"

}  // namespace voice
