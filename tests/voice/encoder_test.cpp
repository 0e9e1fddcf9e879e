/*
 * Checks how an encoder command line is composed and split into words, how the end of an encoder
 * process is reported, and what voxpack leaves behind when its encoder fails. The command and
 * process tests call the voice functions directly, with ordinary programs such as sh and sleep in
 * the encoder's place. A started process is carried in an EncoderProcess from startEncoder to
 * waitEncoder or stopEncoder, which reap it. The last test runs the whole program through
 * runVoxpack, with a PATH that leads to a stub lame or to none.
 */
#include "voice/encoder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <sys/mman.h>
#include <unistd.h>

#include "voice/settings.h"
#include "voice_fixtures.h"

namespace {

using namespace voicetest;
using voice::EncoderEnd;
using voice::EncoderSettings;

TEST(BuildEncoderCommand, ComposesTheLameWords) {
    EncoderSettings defaults;
    // In ABR mode the minimum bitrate is the value of --abr, which takes the place of both
    // --vbr-new and -b: 48 gives "--abr 48". The -V and -B words stay.
    EncoderSettings abr;
    abr.abrMode = true;
    abr.minBitrate = 48;
    abr.lameSilent = true;
    // Each changed number has a word of its own, so two swapped fields would show: 8 goes to -b,
    // 160 to -B, 0 to -V and 9 to -q.
    EncoderSettings vbrSilent;
    vbrSilent.lameSilent = true;
    vbrSilent.minBitrate = 8;
    vbrSilent.maxBitrate = 160;
    vbrSilent.vbrQuality = 0;
    vbrSilent.algorithmQuality = 9;
    // Raw samples have no header to tell their rate, so those rows expect "-r -s" and the rate
    // before the file names; the WAVE row expects neither.
    const struct {
        const char* why;
        EncoderSettings settings;
        voice::EncoderInput input;
        std::int32_t rate;
        const char* expected;
    } cases[] = {
        {"defaults, WAVE copy (the rate is not used)", defaults, voice::EncoderInput::WaveCopy, 11025,
         "lame -t -q 2 --vbr-new -b 24 -V 4 -B 64 --resample 22.05 -m m tempfile.wav tempfile.mp3"},
        {"ABR, raw samples", abr, voice::EncoderInput::RawSamples, 11025,
         "lame -t -q 2 --abr 48 --silent -V 4 -B 64 --resample 22.05 -m m -r -s 11025 tempfile.raw tempfile.mp3"},
        {"VBR silent, extremes", vbrSilent, voice::EncoderInput::RawSamples, 3921,
         "lame -t -q 9 --vbr-new -b 8 --silent -V 0 -B 160 --resample 22.05 -m m -r -s 3921 tempfile.raw "
         "tempfile.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(voice::buildEncoderCommand(c.settings, c.input, c.rate), c.expected);
    }
}

TEST(EncoderWords, GivesBackTheWordsOfEveryCommandLine) {
    voice::EncoderSettings abr;
    abr.abrMode = true;
    abr.lameSilent = true;
    // The rate can be 0 here because a WAVE command does not use it. The ABR command below keeps
    // the default minimum bitrate, hence "--abr", "24" among its words.
    const std::string vbrWave = voice::buildEncoderCommand({}, voice::EncoderInput::WaveCopy, 0);
    const std::string abrRaw = voice::buildEncoderCommand(abr, voice::EncoderInput::RawSamples, 11025);
    EXPECT_EQ(voice::encoderWords(vbrWave),
              (std::vector<std::string>{"lame", "-t", "-q", "2", "--vbr-new", "-b", "24", "-V", "4", "-B", "64",
                                        "--resample", "22.05", "-m", "m", "tempfile.wav", "tempfile.mp3"}));
    EXPECT_EQ(voice::encoderWords(abrRaw),
              (std::vector<std::string>{"lame", "-t", "-q", "2", "--abr", "24", "--silent", "-V", "4", "-B", "64",
                                        "--resample", "22.05", "-m", "m", "-r", "-s", "11025", "tempfile.raw",
                                        "tempfile.mp3"}));
}

bool sameEnd(const EncoderEnd& a, const EncoderEnd& b) { return a.kind == b.kind && a.code == b.code; }

// The meaning of `code` depends on the kind: the exit status for Exited, the signal for Killed, an
// errno value for CannotStart and NoFolder, and 0 for NotFound. "/dev/null" has a slash, so it is
// not looked up on the search path; it exists but cannot be executed, which gives EACCES and not
// NotFound.
TEST(StartEncoder, EachWayAProcessEndsIsToldApart) {
    // Through a command interpreter a killed or missing program would look like
    // an exit status of the interpreter; started directly, each is its own.
    const struct {
        const char* why;
        std::vector<std::string> words;
        EncoderEnd end;
        bool succeeded;
        // Rows that leave this out pass a null folder.
        const char* folder = nullptr;
    } cases[] = {
        {"exits well", {"true"}, {EncoderEnd::Kind::Exited, 0}, true},
        {"exits with a status", {"sh", "-c", "exit 3"}, {EncoderEnd::Kind::Exited, 3}, false},
        {"killed", {"sh", "-c", "kill -KILL $$"}, {EncoderEnd::Kind::Killed, SIGKILL}, false},
        {"not on the search path", {"no-such-encoder-anywhere"}, {EncoderEnd::Kind::NotFound, 0}, false},
        {"not executable", {"/dev/null"}, {EncoderEnd::Kind::CannotStart, EACCES}, false},
        // Not to be taken for a missing program: the program is there, its folder is not.
        {"a folder that is not there", {"true"}, {EncoderEnd::Kind::NoFolder, ENOENT}, false, "no-such-folder/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        voice::EncoderProcess process;
        voice::startEncoder(c.words, c.folder, -1, -1, process);
        const EncoderEnd end = voice::waitEncoder(process);
        EXPECT_TRUE(sameEnd(end, c.end)) << static_cast<int>(end.kind) << " " << end.code;
        EXPECT_EQ(end.succeeded(), c.succeeded);
        // Once the child is reaped the system may give its pid to another process, so the old
        // number must not stay where a later stop could signal it.
        EXPECT_EQ(process.child.pid, -1);
    }
}

TEST(StartEncoder, RunsInItsFolderAndPrintsWhereItIsTold) {
    // Parallel encoders share the fixed names, each in its own folder, and what
    // they print is collected per encoder.
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "work");
    // Files in memory hold the output without anyone reading while the encoder runs, as a pipe
    // might need. Two of them show that the streams are not swapped.
    const int out = memfd_create("out", 0);
    const int err = memfd_create("err", 0);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    voice::EncoderProcess process;
    const std::string folder = (dir / "work").string();
    voice::startEncoder({"sh", "-c", "echo here > tempfile.mp3; echo out; echo err >&2"}, folder.c_str(), out, err,
                        process);
    EXPECT_TRUE(voice::waitEncoder(process).succeeded());
    EXPECT_EQ(dir.read("work/tempfile.mp3"), testsupport::bytesOf("here\n"));
    char text[16] = {};
    // The child wrote through the same open file, so the shared position now stands after its 4
    // bytes and a plain read would return nothing; pread starts at 0. One byte of the buffer is
    // held back to keep the text terminated.
    EXPECT_EQ(pread(out, text, sizeof text - 1, 0), 4);
    EXPECT_STREQ(text, "out\n");
    EXPECT_EQ(pread(err, text, sizeof text - 1, 0), 4);
    EXPECT_STREQ(text, "err\n");
    close(out);
    close(err);
}

TEST(StopEncoder, EndsARunningEncoderAndWaitsForIt) {
    voice::EncoderProcess process;
    voice::startEncoder({"sleep", "60"}, nullptr, -1, -1, process);
    // Noted before the stop, for the check that the process is gone.
    const pid_t pid = process.child.pid;
    ASSERT_GT(pid, 0);
    voice::stopEncoder(process);
    EXPECT_TRUE(sameEnd(process.end, {EncoderEnd::Kind::Killed, SIGTERM}));
    // Signal 0 only asks whether the process exists. A child that had ended but was not waited for
    // would still be found.
    EXPECT_EQ(kill(pid, 0), -1);  // reaped: no such process left
}

// A voice file of two Creative Voice entries, 8 and 16 + the first's size.
Bytes twoSoundFile() {
    const Bytes a = vocEntry({.samples = {0x80}});
    const Bytes b = vocEntry({.samples = {0x81, 0x82}});
    // Three index values, a 0 and one offset for each sound. At four bytes each they fill 12
    // bytes, which is the "pos = 12" expected for the first entry below.
    const auto at = soundOffsets(3, {a, b});
    return singleVoiceFile({0, at[0], at[1]}, {a, b});
}

// The file has two sounds but the expected output names just the first, so a run that carried on
// to the second entry after the failure would not match.
TEST(VoxpackEncoderEnd, AnEncoderThatDoesNotEndWellStopsTheRunAndLeavesTheOlderFile) {
    // Each of these once passed for a good encoder: the run went on, appended
    // half a sound (or none) and replaced the older new file, exit status 0.
    const std::string firstEntry =
        "VOC found (pos = 12) :\n Sound Data\n - length = 1\n - sample rate = 11025 (a6)\n"
        " - compression = 8bits (00)\n";
    const Bytes older = testsupport::bytesOf("the older voices.mp3");
    // With PATH set to an empty folder there is no lame to find, even on a machine that has one
    // installed.
    testsupport::TempDir emptyDir;
    testsupport::RunOptions noEncoder;
    noEncoder.env = {{"PATH", emptyDir.path().string()}};
    StubEncoder fails(StubEncoder::Kind::WritesNothing);
    StubEncoder halfThenFails(StubEncoder::Kind::HalfThenFails);
    StubEncoder halfThenKilled(StubEncoder::Kind::HalfThenKilled);
    StubEncoder noFile(StubEncoder::Kind::EndsWellWithNoFile);
    // In sorted order, as the comparison below needs. The stale tempfile.mp3 is missing because
    // with one job that name belongs to the run, which removes it.
    const std::vector<std::string> failedRunLeaves = {"lame-runs.txt", "voices.mp3", "voices.voc"};
    const struct {
        const char* why;
        testsupport::RunOptions options;
        std::string message;
        std::vector<std::string> leaves;  // with one job
    } cases[] = {
        {"no lame on the search path", noEncoder, "Encoder failed on entry 1: lame not found on the search path\n",
         {"voices.mp3", "voices.voc"}},
        {"lame fails", fails.options(), "Encoder failed on entry 1: lame exited with status 1\n", failedRunLeaves},
        {"lame fails after writing half its file", halfThenFails.options(),
         "Encoder failed on entry 1: lame exited with status 1\n", failedRunLeaves},
        {"lame is killed after writing half its file", halfThenKilled.options(),
         "Encoder failed on entry 1: lame was killed by signal 9\n", failedRunLeaves},
        // Ends well: the message of a missing file, and what a stop leaves.
        {"lame ends well but writes nothing", noFile.options(), "Cannot open file: tempfile.mp3\n",
         failedRunLeaves},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE(std::string(c.why) + ", -j " + jobs);
            // A tempfile.mp3 left by an earlier run must not be taken for this sound's.
            testsupport::Run r = runVoxpack({"-j", jobs, "voices.voc"},
                                            {{"voices.voc", twoSoundFile()}, {"voices.mp3", older},
                                             {"tempfile.mp3", "stale sound"}},
                                            c.options);
            EXPECT_EQ(r.out, firstEntry + c.message);
            // An exit of the program's own: runIn reports -1 for a run that a signal ended.
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.dir->read("voices.mp3"), older);
            std::vector<std::string> leaves = c.leaves;
            if (std::string(jobs) != "1") {
                // Work folders go whatever happens; the current folder's fixed
                // names are not the run's, so the stale one stays.
                std::erase(leaves, "tempfile.raw");
                // Keeps the list sorted. After "lame-runs.txt" the name goes in at position 1; in
                // the row without an encoder, where "voices.mp3" comes first, it goes in at
                // position 0.
                leaves.insert(leaves.begin() + (leaves.front() == "lame-runs.txt" ? 1 : 0), "tempfile.mp3");
            }
            EXPECT_EQ(r.dir->files(), leaves);
        }
    }
}

}  // namespace
