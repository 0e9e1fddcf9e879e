#pragma once
// Fixture writers for the voice converter's tests: sound entries and voice
// indexes written field by field, the stub encoder, and readers for what the
// real encoder gives back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"

namespace voicetest {

using testsupport::Bytes;

// Appends fields in the byte order the caller names.
class ByteWriter {
public:
    ByteWriter& text(std::string_view s);
    ByteWriter& u8(unsigned v);
    ByteWriter& le16(unsigned v);
    ByteWriter& le24(unsigned v);
    ByteWriter& le32(std::uint32_t v);
    ByteWriter& be16(unsigned v);
    ByteWriter& be32(std::uint32_t v);
    ByteWriter& bytes(const Bytes& b);
    const Bytes& result() const { return out_; }

private:
    Bytes out_;
};

// The fields of a Creative Voice entry with one first block.
struct Voc {
    Bytes samples;                          // unsigned 8-bit
    std::uint8_t timeConstant = 0xA6;       // 11025 Hz
    std::uint8_t compression = 0;           // 8-bit
    std::uint8_t blockType = 1;             // sound data
    std::optional<std::uint32_t> blockSize = std::nullopt;  // default: samples + 2
};
Bytes vocEntry(const Voc& voc);

// A RIFF WAVE entry of mono signed 16-bit PCM.
Bytes wavEntry(const std::vector<std::int16_t>& samples, unsigned rate);

// Where sounds laid back to back behind an index of `indexEntries` values begin.
std::vector<std::uint32_t> soundOffsets(std::size_t indexEntries, const std::vector<Bytes>& sounds);
// A single voice file: the index values, then the sounds back to back.
Bytes singleVoiceFile(const std::vector<std::uint32_t>& index, const std::vector<Bytes>& sounds);

// One "voices.idx" record: data file number and offset, big-endian.
struct MacRecord {
    unsigned fileNumber;
    std::uint32_t offset;
};
Bytes macIndex(const std::vector<MacRecord>& records);

// The Macintosh layout of `sounds`: the first `inFirstFile` in "voices1.dat",
// the others in "voices2.dat"; a record for each in order (twice for sound
// `repeated`, -1: none), then one that only partners the duplicate test.
struct MacFiles {
    Bytes index, file1, file2;
};
MacFiles macLayoutOf(const std::vector<Bytes>& sounds, std::size_t inFirstFile, int repeated = -1);

// The 32-bit little-endian values at the start of a new file.
std::vector<std::uint32_t> indexValues(const Bytes& file, std::size_t count);

// The encoded sounds of a new file of `entries` index values, cut at them;
// nothing when a value lies outside the file.
std::vector<Bytes> segments(const Bytes& file, std::size_t entries);

// The marker the stub encoder writes for an input: "MP3(" input bytes ")".
Bytes stubMarker(const Bytes& input);

// A "lame" (or another encoder) that records its words, one run a line, in
// "lame-runs.txt" of the folder voxpack runs in (also when it is started in one
// of voxpack's work folders there) and, as its kind says, writes the marker of
// its input (the next-to-last word, or the last behind "-o OUTPUT") to its
// output (the last word, or the one after "-o").
class StubEncoder {
public:
    enum class Kind {
        WritesMarker,
        WritesMarkerSlowly,  // after 0.3 seconds
        WritesNothing,     // and exits with status 1
        HalfThenFails,     // writes half the marker, then exits with status 1
        HalfThenKilled,    // writes half the marker, then is killed by SIGKILL
        EndsWellWithNoFile,  // exits with status 0 and writes nothing
        Sleeps,            // notes its process id in started() and sleeps for a minute
        WarnsThenWritesMarker,  // prints a line on each stream first
        WarnsThenFails,         // prints a line on each stream, then exits with status 3
    };
    // `program`: the name it stands in for ("lame", "oggenc", "flac").
    explicit StubEncoder(Kind kind = Kind::WritesMarker, const std::string& program = "lame");
    // Puts the stub first on the search path.
    testsupport::RunOptions options() const;
    // The process ids of the sleeping stubs started so far, one a line.
    std::string started() const;

private:
    testsupport::TempDir dir_;
};

// The runs "lame-runs.txt" holds, one command line each.
std::vector<std::string> encoderRuns(const testsupport::Run& run);

// Runs voxpack in a fresh directory.
testsupport::Run runVoxpack(const std::vector<std::string>& args, const testsupport::Files& files = {},
                            const testsupport::RunOptions& options = {});

// The last line a run printed.
std::string lastLine(std::string out);

// Whether a program of this name is on the search path.
bool onPath(const std::string& program);

// The bytes of a WAVE file's "data" chunk; nothing when it has none.
std::optional<Bytes> wavData(const Bytes& wav);

// The samples of a mono 16-bit WAVE file's "data" chunk; nothing when it has none.
std::optional<std::vector<std::int16_t>> wavSamples(const Bytes& wav);

// Unsigned 8-bit samples of a tone at `hertz` that fades in over its length.
Bytes fadingTone8(double hertz, int rate, double seconds, double amplitude = 0.8);
std::vector<std::int16_t> tone16(double hertz, int rate, double seconds, double amplitude = 0.5);

}  // namespace voicetest
