// The Ogg Vorbis and FLAC paths end to end with the real oggenc and flac: the
// new index must point at encoded sounds that decode back to their sources,
// the same bytes whichever job count and run made them. And the console: the
// encoder's lines in entry order, hidden by --silent unless a sound fails, never
// breaking into the progress line at a terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <pty.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "voice_fixtures.h"

namespace {

using namespace voicetest;
namespace fs = std::filesystem;

struct Format {
    const char* option;   // the first argument
    const char* program;  // the encoder it starts
    const char* suffix;   // of the new file
    const char* decoder;  // the program that decodes one sound back to WAVE
};
// One row per encoder, so a test can loop over both formats. The FLAC row names the same program
// twice because flac also decodes, while Vorbis needs the separate oggdec.
const Format vorbis = {"--vorbis", "oggenc", "ogg", "oggdec"};
const Format flac = {"--flac", "flac", "fla", "flac"};

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, not in
// a helper that returns a value. Inside a loop over the formats it ends the whole test: with
// oggenc missing, FLAC is not tried either.
#define REQUIRE(program) \
    if (!onPath(program)) GTEST_SKIP() << program << " is not on PATH; install Debian's vorbis-tools and flac"

// Decodes one encoded sound to a WAVE file; nothing when the decoder refuses it.
std::optional<Bytes> decode(const Format& format, const Bytes& sound) {
    // A fresh folder for each call lets the fixed names "in" and "out.wav" serve every sound
    // without one result being mistaken for another.
    testsupport::TempDir dir;
    dir.write("in", sound);
    const std::string how = std::string(format.decoder) == "oggdec" ? "oggdec -Q -o out.wav in"
                                                                    : "flac -d -s -o out.wav in";
    // The && makes a failed cd count as a refusal too, since the shell then returns a status other
    // than 0. The quotes keep a folder name with spaces in one piece.
    const std::string command = "cd '" + dir.path().string() + "' && " + how;
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return dir.read("out.wav");
}

// A sound of the fixture and what it holds: its samples' bytes as the source
// gives them, their rate and size.
struct Source {
    // The entry is the sound as the input file stores it, headers included. sampleBytes is only
    // the part that a lossless round trip has to return.
    Bytes entry;
    Bytes sampleBytes;
    int rate;
    int bytesPerSample;
};

// The order matters: Layout::soundOfEntry refers to these sounds by their position here, counted
// from 0. The set mixes 8-bit VOC with 16-bit WAVE and 11025 Hz with 22050 Hz.
std::vector<Source> sources() {
    const Bytes voc11 = fadingTone8(440, 11025, 0.3);
    const Bytes voc22 = fadingTone8(330, 22050, 0.25);
    const auto wave16 = tone16(660, 22050, 0.2);
    const auto wave11 = tone16(550, 11025, 0.35);
    // Writes 16-bit samples low byte first, as WAVE data holds them, whatever the byte order of
    // the machine: -2 is 0xFFFE and becomes FE FF.
    const auto bytesOf16 = [](const std::vector<std::int16_t>& samples) {
        Bytes b;
        for (std::int16_t s : samples) {
            b.push_back(static_cast<std::uint8_t>(s & 0xFF));
            b.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
        }
        return b;
    };
    // An odd number of 8-bit samples, so the WAVE the encoder reads is padded.
    const Bytes vocOdd = fadingTone8(700, 11025, 0.1);
    // The rates are the nominal ones. For 0xA6 the VOC formula gives 1000000 / (256 - 166) = 11111
    // Hz, but the program reports 11025, and that is the rate expected here. The last sound loses
    // one sample if its count is even, so it is odd however the tone's length was rounded: 1102
    // samples become 1101, and 1103 stay.
    return {
        {vocEntry({.samples = voc11, .timeConstant = 0xA6}), voc11, 11025, 1},
        {wavEntry(wave16, 22050), bytesOf16(wave16), 22050, 2},
        {vocEntry({.samples = voc22, .timeConstant = 0xD2}), voc22, 22050, 1},
        {wavEntry(wave11, 11025), bytesOf16(wave11), 11025, 2},
        {vocEntry({.samples = Bytes(vocOdd.begin(), vocOdd.end() - (vocOdd.size() % 2 == 0 ? 1 : 0)),
                   .timeConstant = 0xA6}),
         Bytes(vocOdd.begin(), vocOdd.end() - (vocOdd.size() % 2 == 0 ? 1 : 0)), 11025, 1},
    };
}

// Both layouts of the same sounds, the third entry a duplicate of the fourth.
struct Layout {
    const char* why;
    std::string input;
    testsupport::Files files;
    // The new file's name up to its suffix; the test appends the format's own, so "simon2."
    // becomes "simon2.ogg" or "simon2.fla".
    const char* newPrefix;
    std::vector<int> soundOfEntry;  // per new index entry from 1: the source, or -1 for none
};

// Builds the inputs from sources(), so the numbers in soundOfEntry stay valid only while both
// functions agree on the order. Both layouts are expected to give the same map of entries.
std::vector<Layout> layouts() {
    std::vector<Bytes> entries;
    for (const Source& s : sources()) entries.push_back(s.entry);
    // The 7 counts the index entries, the unused entry 0 included. At four bytes each the index
    // takes 28 bytes, which is where the first sound starts.
    auto at = soundOffsets(7, entries);
    // Entries 3 and 4 share the offset at[2]. In the new file the sound belongs to entry 4 and
    // entry 3 is empty, hence {0, 1, -1, 2, 3, 4} for entries 1 to 6.
    std::vector<std::uint32_t> index = {0, at[0], at[1], at[2], at[2], at[3], at[4]};
    const MacFiles mac = macLayoutOf(entries, 2, 2);
    return {
        {"single voice file", "voices.voc", {{"voices.voc", singleVoiceFile(index, entries)}}, "voices.",
         {0, 1, -1, 2, 3, 4}},
        {"Macintosh layout", "mac",
         {{"voices.idx", mac.index}, {"voices1.dat", mac.file1}, {"voices2.dat", mac.file2}}, "simon2.",
         {0, 1, -1, 2, 3, 4}},
    };
}

TEST(VoxpackVorbisAndFlac, EveryEntryDecodesToItsSourceAndEveryRunGivesTheSameBytes) {
    for (const Format& format : {vorbis, flac}) {
        REQUIRE(format.program);
        REQUIRE(format.decoder);
        for (const Layout& layout : layouts()) {
            SCOPED_TRACE(std::string(format.program) + ", " + layout.why);
            const std::string newName = std::string(layout.newPrefix) + format.suffix;
            // This run has no -j, so it takes the program's default job count. Its file and output
            // are the reference for the runs with 1 and 4 jobs below.
            const testsupport::Run one = runVoxpack({format.option, "--silent", layout.input}, layout.files);
            ASSERT_EQ(one.status, 0) << one.out << one.err;
            EXPECT_EQ(one.err, "");
            const Bytes file = *one.dir->read(newName);
            std::vector<std::string> expectedFiles;
            // The folder must hold the inputs and the new file and nothing else, so a leftover
            // work file fails the test. The list is sorted because the comparison depends on
            // order.
            for (const auto& [name, bytes] : layout.files) expectedFiles.push_back(name);
            expectedFiles.push_back(newName);
            std::sort(expectedFiles.begin(), expectedFiles.end());
            EXPECT_EQ(one.dir->files(), expectedFiles);

            // -j 4 and a second run at -j 1 make the same bytes.
            for (const char* jobs : {"1", "4"}) {
                const testsupport::Run again = runVoxpack({format.option, "--silent", "-j", jobs, layout.input},
                                                          layout.files);
                ASSERT_EQ(again.status, 0) << again.out;
                EXPECT_EQ(again.dir->read(newName), file) << "-j " << jobs;
                EXPECT_EQ(again.out, one.out);
            }

            // Seven index entries give six parts, because entry 0 is not a sound. That is why
            // parts[k] is reported as entry k + 1.
            const auto parts = segments(file, 7);
            ASSERT_EQ(parts.size(), layout.soundOfEntry.size());
            const std::vector<Source> all = sources();
            for (std::size_t k = 0; k < parts.size(); ++k) {
                SCOPED_TRACE("entry " + std::to_string(k + 1));
                if (layout.soundOfEntry[k] < 0) {
                    EXPECT_TRUE(parts[k].empty());
                    continue;
                }
                const Source& source = all[static_cast<std::size_t>(layout.soundOfEntry[k])];
                const auto decoded = decode(format, parts[k]);
                ASSERT_TRUE(decoded.has_value());
                const auto data = wavData(*decoded);
                ASSERT_TRUE(data.has_value());
                // The FLAC comparison works on raw bytes since 8-bit samples are unsigned in VOC
                // and in WAVE alike. It also covers the padding of the odd sound: a pad byte
                // encoded as a sample would make the data one byte too long.
                if (std::string(format.program) == "flac") {
                    // Lossless: every sample as the source holds it.
                    EXPECT_EQ(*data, source.sampleBytes);
                } else {
                    // Resampled to 22050 Hz mono 16-bit: the source's length within one
                    // block of 2048 samples.
                    const double seconds = static_cast<double>(source.sampleBytes.size()) / source.bytesPerSample /
                                           source.rate;
                    // Two bytes per sample and one channel are assumed: 8820 bytes are 4410
                    // samples, or 0.2 s. The tolerance is 2048 / 22050, about 0.093 s. A stereo
                    // result would seem twice as long.
                    const double decodedSeconds = static_cast<double>(data->size()) / 2 / 22050;
                    EXPECT_NEAR(decodedSeconds, seconds, 2048.0 / 22050);
                    // Bytes 24 to 27 of a WAVE file with the usual header hold the sample rate as
                    // a little-endian 32-bit number. That is the form of an index entry, so the
                    // index reader serves here too.
                    EXPECT_EQ(indexValues(Bytes(decoded->begin() + 24, decoded->begin() + 28), 1)[0], 22050u);
                }
            }
        }
    }
}

TEST(VoxpackVorbisAndFlac, AnEncoderThatIsMissingOrFailsStopsTheRunAndKeepsTheOlderFile) {
    const Bytes sound = vocEntry({.samples = {0x80, 0x81}});
    // Two index entries of four bytes each put the only sound at offset 8, and it is entry 1, the
    // number the failure messages must name.
    const Bytes file = singleVoiceFile({0, 8}, {sound});
    for (const Format& format : {vorbis, flac}) {
        const std::string program = format.program;
        const std::string newName = std::string("voices.") + format.suffix;
        // Each stub takes the place of the named encoder through the options it supplies. Both are
        // declared outside the table so that they live until the last run that uses them.
        StubEncoder fails(StubEncoder::Kind::WritesNothing, program);
        StubEncoder killed(StubEncoder::Kind::HalfThenKilled, program);
        testsupport::RunOptions nowhere;
        nowhere.env = {{"PATH", "/nonexistent"}};
        const struct {
            const char* why;
            testsupport::RunOptions options;
            std::string message;
        } cases[] = {
            {"not on the search path", nowhere, program + " not found on the search path"},
            {"fails", fails.options(), program + " exited with status 1"},
            {"is killed", killed.options(), program + " was killed by signal 9"},
        };
        for (const auto& c : cases) {
            for (const char* jobs : {"1", "2"}) {
                SCOPED_TRACE(program + " " + c.why + ", -j " + jobs);
                testsupport::Run r = runVoxpack({format.option, "-j", jobs, "voices.voc"},
                                                {{"voices.voc", file}, {newName, "older"}}, c.options);
                EXPECT_EQ(lastLine(r.out), "Encoder failed on entry 1: " + c.message);
                EXPECT_EQ(r.status, 255);
                // An older file of the new name is put there before the run. It must keep its
                // content, so the result may take that name only once every sound has been
                // encoded.
                EXPECT_EQ(r.dir->read(newName), testsupport::bytesOf("older"));
                std::vector<std::string> left = r.dir->files();
                // The stub's log is not the program's doing, so it is taken out before the
                // comparison. When no encoder was found there is no log and the erase changes
                // nothing.
                std::erase(left, "lame-runs.txt");
                // No half-written output may stay behind, even after the encoder was killed
                // midway. The list needs no sorting: "voices.fla" and "voices.ogg" both come
                // before "voices.voc".
                EXPECT_EQ(left, (std::vector<std::string>{newName, "voices.voc"}));
            }
        }
    }
}

// The runs of one input with "-o": the new file and every file of the run go
// to the output's folder; the input's folder and the current one get nothing.
TEST(VoxpackOutput, EveryFileOfTheRunGoesIntoTheOutputsFolder) {
    const Bytes a = vocEntry({.samples = {0x80, 0x90}});
    const Bytes b = wavEntry({1, -1}, 22050);
    const auto at = soundOffsets(3, {a, b});
    const Bytes file = singleVoiceFile({0, at[0], at[1]}, {a, b});
    // Offsets count from the start of voices1.dat, where a lies at 0 and b directly after it, so
    // b's offset is the size of a. Three entries, as in the single voice file, let one check of
    // the new index serve every case.
    const Bytes index = macIndex({{1, 0}, {1, static_cast<std::uint32_t>(a.size())}, {1, 0}});
    const Bytes data = ByteWriter().bytes(a).bytes(b).result();
    StubEncoder stub;
    const struct {
        const char* why;
        std::vector<std::string> args;
        testsupport::Files files;
        const char* made;
    } cases[] = {
        {"a single voice file", {"-o", "out/new.mp3", "in/sp.voc"}, {{"in/sp.voc", file}}, "out/new.mp3"},
        {"any name", {"--output", "out/speech", "in/sp.voc"}, {{"in/sp.voc", file}}, "out/speech"},
        {"the Macintosh layout", {"-o", "out/simon2.mp3", "mac"},
         {{"voices.idx", index}, {"voices1.dat", data}}, "out/simon2.mp3"},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.why) + ", -j " + jobs);
            auto dir = std::make_shared<testsupport::TempDir>();
            // The folders are made before the run, and also for the Macintosh case, whose input
            // files lie in the current folder instead of "in".
            for (const char* folder : {"in", "out"}) fs::create_directory(*dir / folder);
            for (const auto& [name, content] : c.files) dir->write(name, content.bytes);
            // The input's folder may be read-only: watched here by what is in it afterwards.
            std::vector<std::string> args = {"-j", jobs};
            args.insert(args.end(), c.args.begin(), c.args.end());
            testsupport::Run r = testsupport::runIn(dir, PROGRAM_PATH, args, stub.options());
            ASSERT_EQ(r.status, 0) << r.out;
            // The encoder ran in the output's folder (or a work folder there), as
            // the stub's log there shows.
            std::vector<std::string> expected = {c.made, "out/lame-runs.txt"};
            for (const auto& [name, bytes] : c.files) expected.push_back(name);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(dir->files(), expected);
            EXPECT_EQ(encoderRuns(r).size(), 0u);  // none in the current folder
            const auto made = dir->read(c.made);
            ASSERT_TRUE(made.has_value());
            // Entry 1 must start right behind an index of three entries: 3 * 4 = 12.
            EXPECT_EQ(indexValues(*made, 3)[1], 12u);
        }
    }
}

TEST(VoxpackOutput, NamesThatWouldHitTheRunsOwnFilesAreRefused) {
    const Bytes file = singleVoiceFile({0, 8}, {vocEntry({.samples = {0x80}})});
    StubEncoder stub;
    // The names ending in .idx and .dat and those starting with tempfile are refused in whichever
    // folder they lie, and for FLAC as well as for the default format.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-o", "new.idx", "sp.voc"}, "File name clashes with the program's own files: new.idx\n"},
        {{"-o", "out/new.dat", "sp.voc"}, "File name clashes with the program's own files: out/new.dat\n"},
        {{"-o", "out/tempfile.wav", "sp.voc"}, "File name clashes with the program's own files: out/tempfile.wav\n"},
        {{"--flac", "-o", "tempfile.fla", "sp.voc"}, "File name clashes with the program's own files: tempfile.fla\n"},
        {{"-o", "ab", "sp.voc"}, "File name too short: ab\n"},
        // The input itself as the new file, reached by another name.
        {{"-o", "./sp.voc", "sp.voc"}, "Input file is also ./sp.voc: sp.voc\n"},
        {{"-o", "out/../sp.voc", "sp.voc"}, "Input file is also out/../sp.voc: sp.voc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        auto dir = std::make_shared<testsupport::TempDir>();
        // "out" has to exist even for the cases that never mention it by design of the loop,
        // because "out/../sp.voc" only leads back to the input when the system can resolve "out".
        fs::create_directory(*dir / "out");
        dir->write("sp.voc", file);
        testsupport::Run r = testsupport::runIn(dir, PROGRAM_PATH, c.args, stub.options());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
        // Only the input is left, without the log a stub writes when it runs, so the refusal came
        // before any encoder was started. The empty "out" folder does not count as a file.
        EXPECT_EQ(dir->files(), std::vector<std::string>{"sp.voc"});
        EXPECT_EQ(dir->read("sp.voc"), file);
    }
}

TEST(VoxpackOutput, AnInputOnAReadOnlyMountConvertsIntoAnotherFolder) {
    REQUIRE("oggenc");
    testsupport::TempDir dir;
    const fs::path source = dir / "cd";
    fs::create_directory(source);
    // Mounting normally needs root rights, so an ordinary user sees this test skipped, not failed.
    if (mount("voxpack-test", source.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    }
    const Bytes sound = vocEntry({.samples = fadingTone8(440, 11025, 0.2)});
    // The input has to be written before the remount below, after which the folder accepts no more
    // files.
    testsupport::writeFile(source / "sp.voc", singleVoiceFile({0, 8}, {sound}));
    // The result is kept and checked near the end, with EXPECT like the other checks after the
    // mount. An ASSERT would return early and leave the file system mounted.
    const bool readOnly =
        mount(nullptr, source.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    // Run from the read-only folder itself, so its name is the current one too.
    auto elsewhere = std::make_shared<testsupport::TempDir>();
    const std::string out = (elsewhere->path() / "sp.ogg").string();
    // The shell takes the arguments after the script as $0, $1 and $2: the program, the folder to
    // enter and the output. With exec the program replaces the shell, so the status is its own. As
    // cd comes first, the program and output paths must not be relative.
    testsupport::Run r = testsupport::runIn(elsewhere, "/bin/sh",
                                            {"-c", "cd \"$1\" && exec \"$0\" --vorbis --silent -o \"$2\" sp.voc",
                                             PROGRAM_PATH, source.string(), out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(elsewhere->files(), std::vector<std::string>{"sp.ogg"});
    std::vector<std::string> onMount;
    for (const auto& entry : fs::directory_iterator(source)) onMount.push_back(entry.path().filename().string());
    EXPECT_EQ(onMount, std::vector<std::string>{"sp.voc"});
    EXPECT_TRUE(readOnly);
    // Has to happen before dir goes out of scope, since a folder cannot be removed while something
    // is mounted on it.
    umount(source.c_str());
}

TEST(VoxpackConsole, SilentHidesTheEncodersLinesUnlessItsSoundFails) {
    const Bytes a = vocEntry({.samples = {0x80}});
    const Bytes b = wavEntry({1, -1}, 22050);
    const auto at = soundOffsets(3, {a, b});
    const Bytes file = singleVoiceFile({0, at[0], at[1]}, {a, b});
    // The program's own lines, without any from the encoder. These stay visible with --silent. The
    // first position is 12 because three index entries of four bytes come before the sounds.
    const std::string entries =
        "VOC found (pos = 12) :\n Sound Data\n - length = 1\n - sample rate = 11025 (a6)\n"
        " - compression = 8bits (00)\n" "WAV found (pos = " + std::to_string(at[1]) + ") :\n";
    StubEncoder warns(StubEncoder::Kind::WarnsThenWritesMarker);
    // This stub fails on the first sound. The expected output then stops at entry 1: nothing about
    // the WAVE sound may appear, even with two jobs, where its encoder may already have been
    // started.
    StubEncoder warnsThenFails(StubEncoder::Kind::WarnsThenFails);
    const struct {
        const char* why;
        std::vector<std::string> options;
        const StubEncoder* stub;
        std::string out;
        std::string err;
    } cases[] = {
        {"shown in entry order, each stream to its own", {}, &warns,
         "VOC found (pos = 12) :\n Sound Data\n - length = 1\n - sample rate = 11025 (a6)\n"
         " - compression = 8bits (00)\nwarning: tempfile.raw\n"
         "WAV found (pos = " + std::to_string(at[1]) + ") :\nwarning: tempfile.wav\n",
         "WARNING: about tempfile.raw\nWARNING: about tempfile.wav\n"},
        {"hidden with --silent", {"--silent"}, &warns, entries, ""},
        {"shown with --silent for the sound that failed", {"--silent"}, &warnsThenFails,
         "VOC found (pos = 12) :\n Sound Data\n - length = 1\n - sample rate = 11025 (a6)\n"
         " - compression = 8bits (00)\nwarning: tempfile.raw\nEncoder failed on entry 1: lame exited with status 3\n",
         "WARNING: about tempfile.raw\n"},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE(std::string(c.why) + ", -j " + jobs);
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-j", jobs, "voices.voc"});
            testsupport::Run r = runVoxpack(args, {{"voices.voc", file}}, c.stub->options());
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(VoxpackConsole, AtATerminalTheProgressLineIsNeverBrokenAndTheRunEndsWithOneLine) {
    std::vector<Bytes> sounds;
    // VOC and WAVE sounds alternate, so the encoder gets both kinds of work file and the search
    // for the tempfile.wav warning further down has something to find.
    for (int i = 0; i < 6; ++i) sounds.push_back(i % 2 == 0 ? vocEntry({.samples = {0x80}}) : wavEntry({1}, 11025));
    const auto at = soundOffsets(7, sounds);
    std::vector<std::uint32_t> index = {0};
    index.insert(index.end(), at.begin(), at.end());
    StubEncoder warns(StubEncoder::Kind::WarnsThenWritesMarker);
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        testsupport::TempDir dir;
        dir.write("voices.voc", singleVoiceFile(index, sounds));
        termios raw{};
        cfmakeraw(&raw);  // no newline translation: the bytes as written
        int terminal = -1;
        // Fetched before the fork, which leaves the child with little to do besides changing
        // folder, setting PATH and starting the program.
        const std::string path = warns.options().env[0].second;
        const pid_t pid = forkpty(&terminal, nullptr, &raw, nullptr);
        if (pid < 0) GTEST_SKIP() << "no pseudo-terminal to run it on";
        if (pid == 0) {
            // _exit ends the child without running the test program's exit handlers or flushing
            // its copied output buffers a second time. Status 127 then fails the check in the
            // parent.
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            setenv("PATH", path.c_str(), 1);
            execl(PROGRAM_PATH, PROGRAM_PATH, "-j", jobs, "voices.voc", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Reading comes before waitpid: a terminal buffers only a limited amount, so a program
        // with more to write would block while the parent waited for it to end.
        const std::string shown = testsupport::readAll(terminal);  // to EIO, once the program has gone
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
        // Every progress line is taken away again, or written over by the next
        // one, before anything else is shown: nothing ever follows it on its line.
        std::size_t lines = 0;
        // Finds each progress line by its start and the erase sequence that closes it. That
        // sequence is three bytes long, so end + 3 is the first byte after it, which must be a
        // carriage return. The six sounds must give exactly six such lines.
        for (std::size_t p = 0; (p = shown.find("\rsound ", p)) != std::string::npos; ++p, ++lines) {
            const std::size_t end = shown.find("\033[K", p);
            ASSERT_NE(end, std::string::npos);
            ASSERT_LT(end + 3, shown.size());
            EXPECT_EQ(shown[end + 3], '\r') << testing::PrintToString(shown.substr(p, 80));
        }
        EXPECT_EQ(lines, 6u) << testing::PrintToString(shown);
        EXPECT_NE(shown.find("warning: tempfile.wav\n"), std::string::npos);
        // The closing line, last: the file written, its sounds, size and time.
        const std::size_t last = shown.rfind("voxpack: voices.mp3 written: 6 sounds, ");
        ASSERT_NE(last, std::string::npos) << shown;
        // The first newline after the start of the closing line must be the very last byte shown.
        // Together with the check for " s" before a newline, this means the output ends with the
        // time.
        EXPECT_EQ(shown.find('\n', last), shown.size() - 1);
        EXPECT_NE(shown.find(" s\n", last), std::string::npos);
    }
}

}  // namespace
