/*
 * Builds the input files for the voice tests and takes the results apart again. The entry and
 * index writers put their fields together through ByteWriter, whose calls chain in file order, and
 * the file writers join entries to an index whose offsets must match the layout. StubEncoder
 * writes a shell script into its own temporary directory, and its options() put that directory on
 * the search path of a run. The script logs its command line in the run's directory, where
 * encoderRuns() picks it up, and its output is what stubMarker() predicts.
 */
#include "voice_fixtures.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace voicetest {

namespace {
constexpr double pi = 3.14159265358979323846;
}

ByteWriter& ByteWriter::text(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
}
ByteWriter& ByteWriter::u8(unsigned v) {
    // The mask keeps the low byte, so the wider writers can pass shifted values as they are.
    out_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    return *this;
}
ByteWriter& ByteWriter::le16(unsigned v) { return u8(v).u8(v >> 8); }
// For 0x123456, le16() writes 56 34 and the last call adds 12; bits above the 24th are dropped.
ByteWriter& ByteWriter::le24(unsigned v) { return le16(v).u8(v >> 16); }
ByteWriter& ByteWriter::le32(std::uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
ByteWriter& ByteWriter::be16(unsigned v) { return u8(v >> 8).u8(v); }
// The high half goes first: 0x01020304 becomes 01 02 and then 03 04.
ByteWriter& ByteWriter::be32(std::uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
ByteWriter& ByteWriter::bytes(const Bytes& b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}

Bytes vocEntry(const Voc& voc) {
    ByteWriter w;
    // The literal becomes a string_view, so its closing zero is not written and the count stays at
    // 19 letters plus 0x1A.
    w.text("Creative Voice File\x1A");  // 20 bytes of the 26-byte header
    w.le16(26);                          // first block offset
    w.le16(0x010A);                      // version
    // The check is the complement of the version plus 0x1234 in 16 bits: 0xFEF5 + 0x1234 =
    // 0x11129, cut to 0x1129. It has to change along with the version.
    w.le16(0x1129);                      // version check
    w.u8(voc.blockType);                 // 26: block type
    // The size covers the time constant and compression bytes as well as the samples, hence the 2.
    // A test that sets blockSize can state a size that does not fit the samples.
    w.le24(voc.blockSize.value_or(static_cast<std::uint32_t>(voc.samples.size() + 2)));  // 27: block size
    w.u8(voc.timeConstant);              // 30
    w.u8(voc.compression);               // 31
    w.bytes(voc.samples);                // 32: samples
    // A terminator is a lone type byte without a size. Reading past a block that overstates its
    // size picks this 0 up as a sample.
    w.u8(0);                             // terminator block
    return w.result();
}

Bytes wavEntry(const std::vector<std::int16_t>& samples, unsigned rate) {
    const auto dataSize = static_cast<std::uint32_t>(2 * samples.size());
    ByteWriter w;
    // The 36 are "WAVE" (4), the format chunk (8 + 16) and the data chunk's header (8). One sample
    // gives a chunk size of 38 and an entry of 46 bytes.
    w.text("RIFF").le32(36 + dataSize);  // chunk size: all that follows
    w.text("WAVE");
    w.text("fmt ").le32(16);
    w.le16(1);         // PCM
    w.le16(1);         // mono
    w.le32(rate);
    w.le32(2 * rate);  // bytes per second
    w.le16(2);         // bytes per frame
    w.le16(16);        // bits per sample
    w.text("data").le32(dataSize);
    // The cast keeps the bit pattern of negative samples: -1 is written as FF FF.
    for (std::int16_t s : samples) w.le16(static_cast<std::uint16_t>(s));
    return w.result();
}

std::vector<std::uint32_t> soundOffsets(std::size_t indexEntries, const std::vector<Bytes>& sounds) {
    std::vector<std::uint32_t> offsets;
    // With three index values the first sound begins at 12; if it is 35 bytes long, the second
    // begins at 47.
    auto position = static_cast<std::uint32_t>(4 * indexEntries);
    for (const Bytes& s : sounds) {
        offsets.push_back(position);
        position += static_cast<std::uint32_t>(s.size());
    }
    return offsets;
}

Bytes singleVoiceFile(const std::vector<std::uint32_t>& index, const std::vector<Bytes>& sounds) {
    ByteWriter w;
    // The values are written unchecked, so a test can pass duplicates or offsets that point at no
    // sound.
    for (std::uint32_t v : index) w.le32(v);
    for (const Bytes& s : sounds) w.bytes(s);
    return w.result();
}

Bytes macIndex(const std::vector<MacRecord>& records) {
    ByteWriter w;
    for (const MacRecord& r : records) w.be16(r.fileNumber).be32(r.offset);
    return w.result();
}

MacFiles macLayoutOf(const std::vector<Bytes>& sounds, std::size_t inFirstFile, int repeated) {
    ByteWriter file1, file2;
    std::vector<MacRecord> records;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        ByteWriter& w = i < inFirstFile ? file1 : file2;
        // The offset is the size so far of the file the sound goes to, so it starts from 0 again
        // in the second file.
        records.push_back({i < inFirstFile ? 1u : 2u, static_cast<std::uint32_t>(w.result().size())});
        w.bytes(sounds[i]);
        // The copy has to follow its original directly, because only neighbouring records count as
        // duplicates. With -1 no index matches.
        if (static_cast<int>(i) == repeated) records.push_back(records.back());
    }
    records.push_back({2, 0});
    return {macIndex(records), file1.result(), file2.result()};
}

std::vector<std::uint32_t> indexValues(const Bytes& file, std::size_t count) {
    std::vector<std::uint32_t> values;
    // Reading stops at the first value without four whole bytes, so the result can be shorter than
    // `count`.
    for (std::size_t i = 0; i < count && 4 * i + 3 < file.size(); ++i) {
        const std::uint8_t* p = &file[4 * i];
        // The top byte is made unsigned before the shift; as a plain int, a byte of 0x80 or more
        // would be shifted into the sign bit.
        values.push_back(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    }
    return values;
}

Bytes stubMarker(const Bytes& input) {
    ByteWriter w;
    // The marker is always five bytes longer than the input, which the tests use to work out the
    // next offset.
    w.text("MP3(").bytes(input).text(")");
    return w.result();
}

// The log line is written before the kind's own commands, so runs that fail are logged too.
// Without "-o", each word moves the previous one from output to input, which leaves the last two
// words in place; with it, the input ends as the last word.
StubEncoder::StubEncoder(Kind kind, const std::string& program) {
    // One write per run, so that runs in parallel never mix their lines. The
    // input and output are the last two words, or "-o OUTPUT INPUT".
    std::string script =
        "#!/bin/sh\n"
        "case ${PWD##*/} in voxpack-*) log=../lame-runs.txt ;; *) log=lame-runs.txt ;; esac\n"
        "line=" + program + "; for word in \"$@\"; do line=\"$line $word\"; done\n"
        "printf '%s\\n' \"$line\" >> \"$log\"\n"
        "case \" $* \" in\n"
        "*\" -o \"*) for word in \"$@\"; do [ \"$previous\" = -o ] && output=$word; previous=$word; input=$word; done ;;\n"
        "*) for word in \"$@\"; do input=$output; output=$word; done ;;\n"
        "esac\n";
    switch (kind) {
    case Kind::WritesMarkerSlowly: script += "sleep 0.3\n"; [[fallthrough]];
    // The braces group the three writes under one redirection; separate ones would each truncate
    // the output.
    case Kind::WritesMarker: script += "{ printf 'MP3('; cat \"$input\"; printf ')'; } > \"$output\"\n"; break;
    case Kind::WritesNothing: script += "exit 1\n"; break;
    case Kind::HalfThenFails: script += "printf 'MP3(' > \"$output\"; exit 1\n"; break;
    // $$ is the script's own process id, and SIGKILL leaves it no chance to finish or tidy the
    // half-written file.
    case Kind::HalfThenKilled: script += "printf 'MP3(' > \"$output\"; kill -KILL $$\n"; break;
    case Kind::EndsWellWithNoFile: script += "exit 0\n"; break;
    case Kind::WarnsThenFails:
        script += "echo \"warning: $input\"; echo \"WARNING: about $input\" >&2; exit 3\n";
        break;
    case Kind::WarnsThenWritesMarker:
        script += "echo \"warning: $input\"; echo \"WARNING: about $input\" >&2\n"
                  "{ printf 'MP3('; cat \"$input\"; printf ')'; } > \"$output\"\n";
        break;
    case Kind::Sleeps:
        // exec keeps the process id, so the number noted here is that of the sleep itself, and a
        // signal to it ends the sleep.
        script += "echo $$ >> '" + (dir_ / "started").string() + "'\nexec sleep 60\n";
        break;
    }
    dir_.write(program, script);
    // Without the execute permission the search path lookup would pass over the stub.
    std::filesystem::permissions(dir_ / program, std::filesystem::perms::owner_all);
}

testsupport::RunOptions StubEncoder::options() const {
    testsupport::RunOptions options;
    // The system directories stay behind the stub's own because the script calls cat and sleep.
    options.env = {{"PATH", dir_.path().string() + ":/usr/bin:/bin"}};
    return options;
}

std::string StubEncoder::started() const {
    const auto pids = dir_.read("started");
    return pids ? testsupport::textOf(*pids) : std::string();
}

std::vector<std::string> encoderRuns(const testsupport::Run& run) {
    std::vector<std::string> lines;
    auto log = run.dir->read("lame-runs.txt");
    // No log means that no encoder ran, which callers see as an empty list.
    if (!log) return lines;
    std::istringstream in(testsupport::textOf(*log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

testsupport::Run runVoxpack(const std::vector<std::string>& args, const testsupport::Files& files,
                            const testsupport::RunOptions& options) {
    return testsupport::runProgram(PROGRAM_PATH, args, files, options);
}

std::string lastLine(std::string out) {
    // One final newline is dropped first, or the search would find it and return an empty string:
    // "a\nb\n" gives "b".
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out.substr(out.rfind('\n') + 1);  // from 0 when there is a single line
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / program;
        std::error_code ec;
        // Directories can carry the execute permission too, hence the test for a regular file. The
        // error code overload reports an unreadable folder as no match instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::optional<Bytes> wavData(const Bytes& wav) {
    // RIFF header, then chunks of id and little-endian size, padded to even sizes.
    std::size_t pos = 12;
    while (pos + 8 <= wav.size()) {
        const std::string id(wav.begin() + static_cast<std::ptrdiff_t>(pos),
                             wav.begin() + static_cast<std::ptrdiff_t>(pos + 4));
        // The loop condition guarantees four bytes here, so the list holds its one value.
        const std::uint32_t size = indexValues(Bytes(wav.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                                     wav.begin() + static_cast<std::ptrdiff_t>(pos + 8)),
                                               1)[0];
        pos += 8;
        if (id == "data") {
            // A chunk that states more than the file holds ends at the end of the file.
            const std::size_t end = std::min<std::size_t>(wav.size(), pos + size);
            return Bytes(wav.begin() + static_cast<std::ptrdiff_t>(pos), wav.begin() + static_cast<std::ptrdiff_t>(end));
        }
        // An odd chunk is followed by a padding byte: a size of 3 moves on by 4.
        pos += size + (size & 1);
    }
    return std::nullopt;
}

std::optional<std::vector<std::int16_t>> wavSamples(const Bytes& wav) {
    const auto data = wavData(wav);
    if (!data) return std::nullopt;
    std::vector<std::int16_t> samples;
    // A single byte left over at the end makes no sample and is dropped.
    for (std::size_t i = 0; i + 1 < data->size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>((*data)[i] | (*data)[i + 1] << 8));
    }
    return samples;
}

std::vector<Bytes> segments(const Bytes& file, std::size_t entries) {
    const auto index = indexValues(file, entries);
    std::vector<Bytes> parts;
    // Value 0 belongs to no sound. With values 0, 12, 20 and 30 bytes, the parts are 12 to 20 and
    // 20 to 30; equal neighbours give an empty part.
    for (std::size_t k = 1; k < index.size(); ++k) {
        const std::size_t end = k + 1 < index.size() ? index[k + 1] : file.size();
        if (index[k] > end || end > file.size()) return {};
        parts.emplace_back(file.begin() + index[k], file.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return parts;
}

Bytes fadingTone8(double hertz, int rate, double seconds, double amplitude) {
    const int count = static_cast<int>(rate * seconds);
    Bytes samples;
    for (int i = 0; i < count; ++i) {
        const double fade = static_cast<double>(i) / count;
        const double v = amplitude * fade * std::sin(2 * pi * hertz * i / rate);
        // The centre is 128, so a full swing spans 1 to 255. An amplitude above 1 could leave the
        // range of a byte.
        samples.push_back(static_cast<std::uint8_t>(std::lround(128 + 127 * v)));
    }
    return samples;
}

std::vector<std::int16_t> tone16(double hertz, int rate, double seconds, double amplitude) {
    const int count = static_cast<int>(rate * seconds);
    std::vector<std::int16_t> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(static_cast<std::int16_t>(std::lround(32767 * amplitude * std::sin(2 * pi * hertz * i / rate))));
    return samples;
}

}  // namespace voicetest
