#pragma once
// The old voice index in (a single voice file, or the Macintosh "voices.idx" with
// its data files), the new voice file out: a new offset index followed by the
// encoded sounds back to back.
#include <cstdint>
#include <cstdio>
#include <string>

#include "voice/settings.h"

namespace voice {

// Reads the index at the start of the voice file `path` and converts its entries
// into "%sidx" and "%sdat", the prefix being `path` without its last three
// characters. Stops the run (status -1) on any failure.
void convertSingleFile(const std::string& path);

// The same for "voices.idx" and its "voices%d.dat" data files in the current
// directory, with the prefix "simon2.".
void convertMacFiles();

// Joins "%sidx" and "%sdat" into the new file, removes the temporary files and
// stops the run with status 0. The new file ("%smp3", "%sogg", "%sfla" or
// "-o FILE") is replaced only by a complete file: it is written apart from its
// name, from the run's own open temporaries, and takes the name at the end.
[[noreturn]] void assembleOutput();

// Why a single voice file's path cannot be used; the program's own files are
// named from the path, so some paths would make them overwrite or remove it.
enum class PathProblem {
    None,
    TooShort,  // fewer than 3 characters: nothing to replace by "idx", "dat", "mp3"
    TooLong,   // the composed names would not fit in 255 characters
    Clash,     // ends in "idx", "dat" or the new file's suffix (it would be one of the
               // new files), or names "tempfile.???" in the current directory (its new
               // file would be the encoder's "tempfile.mp3", removed at the end; a
               // "tempfile.raw" or "tempfile.wav" input would be overwritten by the
               // first entry)
};
PathProblem inputPathProblem(const std::string& path, EncoderFormat format = EncoderFormat::Mp3);
// The same for "-o FILE": the index and data are named from it as from an input,
// and the fixed temporaries go into its folder.
PathProblem outputPathProblem(const std::string& path, EncoderFormat format);

// Byte-order helpers; the readers take bytes past the end of the file as 0xFF.
std::uint16_t readBE16(std::FILE* in);
std::uint32_t readBE32(std::FILE* in);
void writeLE32(std::FILE* out, std::uint32_t value);

}  // namespace voice
