/*
 * Tests how a voice index is read, which of its entries are converted and how the new file is put
 * together. It covers two layouts: a single file with a little-endian index in front of its
 * sounds, and the "mac" one with big-endian records in "voices.idx" and numbered data files. An
 * entry equal to the one behind it is a duplicate, which is not encoded but shares the next
 * sound's new offset. After the direct helper tests, the program runs with a stub encoder, and the
 * tests compare text, status and the files left, above all when a run stops early.
 */
#include "voice/voice_index.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "voice_fixtures.h"

namespace {

using namespace voicetest;
using voice::PathProblem;

TEST(ByteOrderHelpers, ReadBigEndianAndWriteLittleEndian) {
    // One stream serves both directions: the little-endian value goes in first, the big-endian
    // bytes follow, and after the rewind they are read in the same order.
    std::FILE* f = std::tmpfile();
    voice::writeLE32(f, 0x12345678);
    const Bytes be = testsupport::hex("AB CD  01 02 03 04  EE");
    std::fwrite(be.data(), 1, be.size(), f);
    std::rewind(f);
    Bytes le(4);
    ASSERT_EQ(std::fread(le.data(), 1, 4, f), 4u);
    EXPECT_EQ(le, testsupport::hex("78 56 34 12"));
    EXPECT_EQ(voice::readBE16(f), 0xABCD);
    EXPECT_EQ(voice::readBE32(f), 0x01020304u);
    // Six bytes of the big-endian data are used up, so only EE is left and becomes the top byte.
    EXPECT_EQ(voice::readBE32(f), 0xEEFFFFFFu);  // bytes past the end read as 0xFF
    std::fclose(f);
}

TEST(InputPathProblem, RefusesPathsWhoseOwnFilesWouldHitTheInput) {
    // The program's own names replace the last three characters: "voices.voc" leads to
    // "voices.idx", "voices.dat" and "voices.mp3". Three characters are therefore the least a path
    // needs, and a path already ending in one of these names itself. The comparison respects case,
    // so "voices.IDX" passes. The tempfile names clash only in the current directory, which "./"
    // also means.
    const struct {
        std::string path;
        PathProblem expected;
    } cases[] = {
        {"", PathProblem::TooShort},
        {"ab", PathProblem::TooShort},
        {"abc", PathProblem::None},  // own files "idx", "dat", "mp3"
        {std::string(255, 'v'), PathProblem::None},
        {std::string(256, 'v'), PathProblem::TooLong},
        {"voices.idx", PathProblem::Clash},
        {"voices.dat", PathProblem::Clash},
        {"voices.mp3", PathProblem::Clash},
        {"sub/mp3", PathProblem::Clash},
        {"voices.IDX", PathProblem::None},
        {"tempfile.voc", PathProblem::Clash},  // its new file would be tempfile.mp3
        {"tempfile.wav", PathProblem::Clash},
        {"./tempfile.raw", PathProblem::Clash},
        {"tempfile.wav/x.voc", PathProblem::None},
        {"no-such-dir/tempfile.voc", PathProblem::None},  // not in the current directory
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(voice::inputPathProblem(c.path), c.expected);
    }
}

TEST(ConvertSingleFile, RefusedPathsStopBeforeAnyFileIsMade) {
    // Not made on disk: one file name cannot be this long, and it is refused unopened.
    const std::string longName = "sub/" + std::string(248, 'v') + ".voc";
    // The long name has 4 + 248 + 4 = 256 characters, one more than the longest path accepted.
    const struct {
        std::string path;
        std::string out;
    } cases[] = {
        {"ab", "File name too short: ab\n"},
        {longName, "File name too long: " + longName + "\n"},
        {"voices.idx", "File name clashes with the program's own files: voices.idx\n"},
        {"voices.dat", "File name clashes with the program's own files: voices.dat\n"},
        {"tempfile.wav", "File name clashes with the program's own files: tempfile.wav\n"},
    };
    // The contents are valid, so a refusal can only come from the name.
    const Bytes file = singleVoiceFile({0, 8}, {wavEntry({0}, 11025)});
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const bool onDisk = c.path != longName;
        testsupport::Files files;
        if (onDisk) files.push_back({c.path, file});
        testsupport::Run r = runVoxpack({c.path}, files, stub.options());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
        // The whole listing is compared, so an index, data, lock or log file left by the refused
        // run would show up here.
        EXPECT_EQ(r.dir->files(), onDisk ? std::vector<std::string>{c.path} : std::vector<std::string>{});
        if (onDisk) {
            // For a path like "tempfile.wav" the input bears the name of a temporary; it must be
            // neither overwritten nor removed.
            EXPECT_EQ(r.dir->read(c.path), file);
        }
    }
}

TEST(ConvertSingleFile, DuplicatesShareTheNextSoundsOffset) {
    // Index 0, 16, 16, X: entry 1 equals entry 2, so only entries 2 and 3 are encoded.
    const Bytes a = vocEntry({.samples = {0x81, 0x82}});
    const Bytes b = wavEntry({5, 6, 7}, 22050);
    // Four index values put the first sound at 16; it is 35 bytes long, so the second begins at
    // 51.
    const auto at = soundOffsets(4, {a, b});
    StubEncoder stub;
    testsupport::Run r = runVoxpack({"voices.voc"}, {{"voices.voc", singleVoiceFile({0, at[0], at[0], at[1]}, {a, b})}},
                       stub.options());
    ASSERT_EQ(r.status, 0) << r.out;
    // Position 16 is printed once although two entries hold it, because the duplicate is passed
    // over without looking at its sound.
    EXPECT_EQ(r.out,
              "VOC found (pos = 16) :\n Sound Data\n - length = 2\n - sample rate = 11025 (a6)\n"
              " - compression = 8bits (00)\nWAV found (pos = " + std::to_string(at[1]) + ") :\n");
    const Bytes encodedA = stubMarker(testsupport::hex("00 01 00 02"));
    const Bytes encodedB = stubMarker(b);
    ByteWriter expected;
    // Sound a has two samples, thus four raw bytes and a marker of nine. Entries 1 and 2 both get
    // 16, and entry 3 gets 16 + 9 = 25.
    expected.le32(0).le32(16).le32(16).le32(16 + static_cast<std::uint32_t>(encodedA.size()));
    expected.bytes(encodedA).bytes(encodedB);
    EXPECT_EQ(r.dir->read("voices.mp3"), expected.result());
}

TEST(ConvertSingleFile, NewIndexValuesFollowTheConvertedEntries) {
    const Bytes a = wavEntry({1}, 11025);
    const Bytes b = wavEntry({2, 2}, 11025);
    // One sample makes a 46-byte entry and a 51-byte marker; two samples make 48 and 53.
    const std::uint32_t sizeA = static_cast<std::uint32_t>(stubMarker(a).size());
    const std::uint32_t sizeB = static_cast<std::uint32_t>(stubMarker(b).size());
    const struct {
        const char* why;
        // The index is a function of the offsets, because these depend on how many values the
        // index itself has.
        std::vector<std::uint32_t> (*index)(const std::vector<std::uint32_t>& at);
        // Each entry gets the position where the next encoded sound goes, and a duplicate does not
        // move it. In the last case entries 1 to 3 all get 20, and entry 4 gets 20 + 51 = 71. In
        // the second case the closing 0 gets 12 + 51 = 63, the end of the file.
        std::vector<std::uint32_t> expected;
        std::size_t encoderRuns;
    } cases[] = {
        {"entry 0 is never read, whatever it holds", [](const auto& at) { return std::vector{0xDEADBEEFu, at[0]}; },
         {0, 8}, 1},
        {"a last entry of 0 matches the zero slot behind the index",
         [](const auto& at) { return std::vector{0u, at[0], 0u}; }, {0, 12, 12 + sizeA}, 1},
        {"equal entries that are not neighbours are both converted",
         [](const auto& at) { return std::vector{0u, at[0], at[1], at[0]}; },
         {0, 16, 16 + sizeA, 16 + sizeA + sizeB}, 3},
        {"a run of equal neighbours converts once, at its end",
         [](const auto& at) { return std::vector{0u, at[0], at[0], at[0], at[1]}; },
         {0, 20, 20, 20, 20 + sizeA}, 2},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The first call uses dummy offsets and serves only to count the entries; the real offsets
        // follow from that count.
        const std::size_t entries = c.index({0, 0}).size();
        const Bytes file = singleVoiceFile(c.index(soundOffsets(entries, {a, b})), {a, b});
        testsupport::Run r = runVoxpack({"voices.voc"}, {{"voices.voc", file}}, stub.options());
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes out = *r.dir->read("voices.mp3");
        // The values are checked apart from the number of encoder runs, so a duplicate that was
        // encoded needlessly fails even when the offsets come out right.
        EXPECT_EQ(indexValues(out, entries), c.expected);
        EXPECT_EQ(encoderRuns(r).size(), c.encoderRuns);
    }
}

TEST(ConvertSingleFile, IndexesItCannotUseStop) {
    // The index ends where the first sound begins. A sound at offset 0 leaves no index at all, a
    // file without a sound gives it no end, and 32768 values are one more than the tables take.
    const struct {
        const char* why;
        Bytes file;
    } cases[] = {
        {"starts with a Creative Voice entry", vocEntry({.samples = {0x80}})},
        {"starts with a RIFF entry", wavEntry({0}, 11025)},
        {"no sound before the end of the file", testsupport::hex("00 00 00 00  08 00 00 00  01 02 03")},
        {"an empty file", {}},
        {"longer than the tables hold", singleVoiceFile(std::vector<std::uint32_t>(32768, 0), {wavEntry({0}, 11025)})},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testsupport::Run r = runVoxpack({"voices.voc"}, {{"voices.voc", c.file}}, stub.options());
        // The message is the whole output: the run stops before it looks at any entry.
        EXPECT_EQ(r.out, "This does not seem to be a valid file\n");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.dir->files(), std::vector<std::string>{"voices.voc"});  // nothing of the run stays
    }
}

TEST(ConvertSingleFile, TheLargestIndexFits) {
    // 32767 entries of 0: each is a duplicate of its neighbour, so none is encoded.
    StubEncoder stub;
    // This is the largest count accepted, one below the refused 32768. The last entry counts as a
    // duplicate too, since it equals the zero slot behind the index.
    const Bytes file = singleVoiceFile(std::vector<std::uint32_t>(32767, 0), {wavEntry({0}, 11025)});
    testsupport::Run r = runVoxpack({"voices.voc"}, {{"voices.voc", file}}, stub.options());
    ASSERT_EQ(r.status, 0) << r.out;
    // No sound moves the write position, so each entry after the first holds the end of the index,
    // 4 * 32767 = 131068, which is also the size of the new file.
    std::vector<std::uint32_t> expected(32767, 4 * 32767);
    expected[0] = 0;
    const Bytes out = *r.dir->read("voices.mp3");
    EXPECT_EQ(out.size(), 4u * 32767);
    EXPECT_EQ(indexValues(out, 32767), expected);
}

TEST(ConvertSingleFile, FilesThatCannotBeOpenedOrWrittenStop) {
    const Bytes file = singleVoiceFile({0, 8}, {wavEntry({0}, 11025)});
    // Where opening fails, the error stream adds the system's reason. The FIFO and the folder are
    // refused for what they are, so nothing is printed there.
    const struct {
        const char* why;
        const char* input;
        // Called after voices.voc is written and before the run, to put an obstacle in place.
        void (*prepare)(const testsupport::TempDir& dir);
        std::string out;
        std::string err;  // the cause, after a fixed message that names none
    } cases[] = {
        {"missing input", "missing.voc", [](const testsupport::TempDir&) {},
         "Cannot open file: missing.voc\n", "voxpack: missing.voc: No such file or directory\n"},
        {"temporary index blocked", "voices.voc",
         [](const testsupport::TempDir& d) { std::filesystem::create_directory(d / "voices.idx"); },
         "Cannot open file: voices.idx\n", "voxpack: voices.idx: Is a directory\n"},
        // Found before the first sound is encoded, not after the last.
        {"new file blocked", "voices.voc",
         [](const testsupport::TempDir& d) { std::filesystem::create_directory(d / "voices.mp3"); },
         "Cannot open file: voices.mp3\n", "voxpack: voices.mp3: Is a directory\n"},
        {"a FIFO as the input", "fifo.voc",
         [](const testsupport::TempDir& d) { ASSERT_EQ(mkfifo((d / "fifo.voc").c_str(), 0600), 0); },
         "Not a regular file: fifo.voc\n", ""},
        {"a folder as the input", "sub.voc",
         [](const testsupport::TempDir& d) { std::filesystem::create_directory(d / "sub.voc"); },
         "Not a regular file: sub.voc\n", ""},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("voices.voc", file);
        c.prepare(*dir);
        testsupport::Run r = testsupport::runIn(dir, PROGRAM_PATH, {c.input}, stub.options());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
        // A run that stops must leave the input as it was, even where the blocked name was one
        // derived from it.
        EXPECT_EQ(dir->read("voices.voc"), file);
        // Neither the temporary data nor the lock may stay, since a later run would find them.
        EXPECT_FALSE(dir->exists("voices.dat"));
        EXPECT_FALSE(dir->exists("voxpack.lock"));
    }
}

TEST(ConvertSingleFile, TemporaryDataThatCannotBeWrittenStops) {
    // Three sounds of about 900 bytes: each temporary file fits under the size
    // limit of 2048 bytes, the data of all three does not. The size limit's
    // signal is ignored, so the write fails as on a full disk.
    const Bytes sound = wavEntry(std::vector<std::int16_t>(430, 7), 11025);
    const auto at = soundOffsets(4, {sound, sound, sound});
    // A sound is 44 + 860 = 904 bytes and its marker 909, so one or two markers fit under the
    // limit, while three make 2727.
    ASSERT_GT(3 * stubMarker(sound).size(), 2048u);
    StubEncoder stub;
    // The failure must look the same whether the sounds are encoded one after another or at the
    // same time.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        auto dir = std::make_shared<testsupport::TempDir>();
        // The input is larger than the limit too, but it is written by the test process, to which
        // the limit does not apply.
        dir->write("voices.voc", singleVoiceFile({0, at[0], at[1], at[2]}, {sound, sound, sound}));
        dir->write("voices.mp3", "older");
        // The words behind the script become $0 and $1, here the program and the number of jobs.
        // Both the size limit and the ignored signal survive exec, and exec makes the status that
        // comes back the program's own.
        testsupport::Run r = testsupport::runIn(
            dir, "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 4 && exec \"$0\" -j \"$1\" voices.voc", PROGRAM_PATH, jobs},
            stub.options());
        // Only the last line is compared, because the lines about the sounds found come before it.
        EXPECT_EQ(lastLine(r.out), "Cannot write file: voices.dat");
        EXPECT_EQ(r.err, "voxpack: voices.dat: File too large\n");
        EXPECT_EQ(r.status, 255);
        // The disk is left no fuller than before: the run's files go, the older one stays.
        EXPECT_EQ(dir->read("voices.mp3"), testsupport::bytesOf("older"));
        std::vector<std::string> left = dir->files();
        // The stub's log belongs to the test and not to the program, so it is taken out before the
        // listing is compared.
        std::erase(left, "lame-runs.txt");
        EXPECT_EQ(left, (std::vector<std::string>{"voices.mp3", "voices.voc"}));
    }
}

TEST(ConvertSingleFile, EveryCutOfAVoiceFileEndsInAMessageOrAWholeNewFile) {
    // [ index: 0, voc, wav ][ Creative Voice entry ][ RIFF WAVE entry ], cut at every
    // length. Bytes past the cut read as 0xFF, so each cut lands in one of these.
    const Bytes voc = vocEntry({.samples = {0x81, 0x82}});
    const Bytes wav = wavEntry({5, 6}, 11025);
    // The index takes 12 bytes, the Creative Voice entry starts at 12 and the WAVE entry at 47;
    // the whole file has 95 bytes.
    const auto at = soundOffsets(3, {voc, wav});
    const Bytes file = singleVoiceFile({0, at[0], at[1]}, {voc, wav});
    // In file lengths the steps are: below 20 no valid index, 20 to 38 no block type, 39 to 43 no
    // compression byte, 44 to 50 no whole "RIFF" at 47. From 51 on the run succeeds. The tests go
    // from the front of the file to its back, so the first one that matches names the message.
    const auto failureAt = [&](std::size_t length) -> std::string {
        if (length < at[0] + 8) return "This does not seem to be a valid file";  // no whole "Creative" ends the index
        if (length <= at[0] + 26) return "Unknown chunk : ff";                    // no block type
        if (length <= at[0] + 31) return "Cannot handle compression";             // no compression byte
        if (length < at[1] + 4) return "Unexpected data at offset: " + std::to_string(at[1]);  // no whole "RIFF"
        return "";
    };
    const Bytes encodedVoc = stubMarker(testsupport::hex("00 01 00 02"));
    StubEncoder stub;
    // The upper bound is included, so the uncut file is tested as well.
    for (std::size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        testsupport::Run r = runVoxpack({"voices.voc"}, {{"voices.voc", cut}}, stub.options());
        const std::string failure = failureAt(length);
        if (!failure.empty()) {
            EXPECT_EQ(lastLine(r.out), failure);
            EXPECT_EQ(r.status, 255);
            EXPECT_FALSE(r.dir->exists("voices.mp3"));
            continue;
        }
        // A WAVE entry cut short is encoded as far as it goes, never beyond the cut.
        ASSERT_EQ(r.status, 0) << r.out;
        ByteWriter expected;
        // The encoded Creative Voice entry is nine bytes long, so the WAVE entry's new offset is
        // 12 + 9 = 21 at each length that succeeds.
        expected.le32(0).le32(12).le32(12 + static_cast<std::uint32_t>(encodedVoc.size()));
        // The part from offset 47 to the cut is what the encoder should get. Lengths that end
        // before this offset have been dealt with above, so the iterator stays inside the file.
        expected.bytes(encodedVoc).bytes(stubMarker(Bytes(cut.begin() + at[1], cut.end())));
        EXPECT_EQ(r.dir->read("voices.mp3"), expected.result());
    }
}

TEST(AssembleOutput, AnOlderNewFileIsReplacedWholeOrNotAtAll) {
    // A voices.mp3 from an earlier run must survive any run that does not finish:
    // one that stops, one whose new file cannot be written, one that is killed
    // while the new file is being put together.
    const Bytes older = testsupport::bytesOf("an older voices.mp3, longer than the new one will be");
    const Bytes good = singleVoiceFile({0, 8}, {wavEntry({1}, 11025)});
    const Bytes goodNewFile = ByteWriter().le32(0).le32(8).bytes(stubMarker(wavEntry({1}, 11025))).result();
    // Killed part way: the whole run may write files up to 2048 bytes
    // (ulimit -f counts 512-byte blocks), and only the new file is larger. Of the
    // 300 entries only the last is encoded, behind an index of 1200 bytes.
    const Bytes sound = wavEntry(std::vector<std::int16_t>(450, 7), 11025);
    // All 300 entries hold 1200, the end of their own index. Each but the last equals its
    // neighbour, and the last differs from the zero slot behind it.
    const Bytes large = singleVoiceFile(std::vector<std::uint32_t>(300, 1200), {sound});
    ASSERT_LT(sound.size() + 5, 2048u);
    // The sound has 944 bytes and its marker 949. Both stay below the limit, but 1200 + 949 = 2149
    // does not, so the failure falls on the new file and not on a temporary.
    ASSERT_GT(1200 + stubMarker(sound).size(), 2048u);
    // Under the size limit a write past it fails (EFBIG), as a write to a full
    // disk fails, whether the shell left the limit's signal at its default
    // action (which would kill the run) or ignored it.
    const char* const none = nullptr;
    // A core size of 0 keeps a killed run from leaving a core file that would upset the listing
    // below.
    const char* const killed = "ulimit -c 0; ulimit -f 4";
    // An empty trap makes the shell ignore the signal, and an ignored signal stays ignored in the
    // program that exec starts.
    const char* const writesFail = "trap '' XFSZ; ulimit -f 4";
    const struct {
        const char* why;
        Bytes input;
        void (*prepare)(const testsupport::TempDir& dir);
        const char* limit;
        Bytes expected;  // what voices.mp3 holds afterwards
    } cases[] = {
        {"a sound that cannot be converted", singleVoiceFile({0, 8}, {vocEntry({.samples = {0x80}, .compression = 1})}),
         [](const testsupport::TempDir&) {}, none, older},
        {"the new file cannot be written", large, [](const testsupport::TempDir&) {}, writesFail, older},
        {"the size limit's signal at its default action", large, [](const testsupport::TempDir&) {}, killed, older},
        {"a run that finishes replaces it whole", good, [](const testsupport::TempDir&) {}, none, goodNewFile},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("voices.voc", c.input);
        dir->write("voices.mp3", older);
        c.prepare(*dir);
        // Cases with a limit go through a shell, which sets it and then replaces itself with the
        // program; the others start the program directly.
        testsupport::Run r =
            c.limit != nullptr
                ? testsupport::runIn(dir, "/bin/sh", {"-c", std::string(c.limit) + " && exec \"$0\" voices.voc",
                                                      PROGRAM_PATH}, stub.options())
                : testsupport::runIn(dir, PROGRAM_PATH, {"voices.voc"}, stub.options());
        // This compares addresses and not text, which works because the cases hold the very
        // pointers declared above.
        if (c.limit == writesFail || c.limit == killed) {
            EXPECT_EQ(lastLine(r.out), "Cannot write file: voices.mp3");
            EXPECT_EQ(r.err, "voxpack: voices.mp3: File too large\n");
            EXPECT_EQ(r.status, 255);
            // The run ends by its own exit even in the case where the signal was left at its
            // default action, so it still gets to print the message and clean up.
            EXPECT_EQ(r.signal, 0) << r.out;
            // The sound was encoded before the stop, which shows that the run got as far as
            // writing the new file.
            EXPECT_EQ(encoderRuns(r).size(), 1u);
        }
        EXPECT_EQ(dir->read("voices.mp3"), c.expected) << r.out;
        std::vector<std::string> left = dir->files();
        std::erase(left, "lame-runs.txt");
        // A partly written new file under some other name would appear in this listing.
        EXPECT_EQ(left, (std::vector<std::string>{"voices.mp3", "voices.voc"}));
    }
}

TEST(AssembleOutput, ALinkNamedLikeTheNewFileIsReplacedAndItsTargetKept) {
    // The new file takes its name by a rename, which replaces the link itself:
    // whatever it pointed at is not written through.
    StubEncoder stub;
    auto dir = std::make_shared<testsupport::TempDir>();
    const Bytes sound = wavEntry({1}, 11025);
    dir->write("voices.voc", singleVoiceFile({0, 8}, {sound}));
    dir->write("elsewhere.mp3", "someone else's file");
    // The relative target is looked up from the link's own folder, so the link leads to the file
    // written just above.
    std::filesystem::create_symlink("elsewhere.mp3", *dir / "voices.mp3");
    testsupport::Run r = testsupport::runIn(dir, PROGRAM_PATH, {"voices.voc"}, stub.options());
    ASSERT_EQ(r.status, 0) << r.out;
    // Writing through the link would leave the link in place and change its target; this check and
    // the last one rule out both.
    EXPECT_FALSE(std::filesystem::is_symlink(*dir / "voices.mp3"));
    EXPECT_EQ(dir->read("voices.mp3"), ByteWriter().le32(0).le32(8).bytes(stubMarker(sound)).result());
    EXPECT_EQ(dir->read("elsewhere.mp3"), testsupport::bytesOf("someone else's file"));
}

TEST(ConvertSingleFile, OwnFilesGoBesideTheInputAndTemporariesInTheCurrentDirectory) {
    StubEncoder stub;
    auto dir = std::make_shared<testsupport::TempDir>();
    std::filesystem::create_directory(*dir / "sub");
    dir->write("sub/voices.voc", singleVoiceFile({0, 8}, {vocEntry({.samples = {0x80}})}));
    // The entry below is Creative Voice, whose temporary is "tempfile.raw", yet the stale
    // "tempfile.wav" is expected to be gone as well after the run.
    dir->write("tempfile.wav", "left from an earlier run");
    testsupport::Run r = testsupport::runIn(dir, PROGRAM_PATH, {"sub/voices.voc"}, stub.options());
    ASSERT_EQ(r.status, 0) << r.out;
    // The stub's log lies in the current directory, which shows where the encoder ran, while the
    // new file lies in "sub" next to its input.
    EXPECT_EQ(dir->files(), (std::vector<std::string>{"lame-runs.txt", "sub/voices.mp3", "sub/voices.voc"}));
}

TEST(ConvertMacFiles, ConvertsAllButTheLastRecord) {
    // Records 1, 2 in data file 1; 3 and 4 equal, in data file 2; 5 in data file 2.
    // The same offsets in both data files hold different sounds, so the data
    // shows which file each sound was read from.
    const Bytes one = wavEntry({1}, 11025);
    const Bytes two = wavEntry({2, 2}, 11025);
    const Bytes oneAlt = wavEntry({3}, 11025);
    const Bytes twoAlt = wavEntry({4, 4, 4}, 11025);
    const Bytes file1 = ByteWriter().bytes(one).bytes(two).result();
    const Bytes file2 = ByteWriter().bytes(oneAlt).bytes(twoAlt).result();
    // Sounds of one sample are 46 bytes long in both data files, so offset 46 is the start of a
    // sound in each of them.
    const auto second = static_cast<std::uint32_t>(one.size());
    // Records 3 and 4 agree in both file number and offset, which makes record 3 a duplicate.
    // Record 2 has their offset but another file number, so it is converted on its own.
    const Bytes index = macIndex({{1, 0}, {1, second}, {2, second}, {2, second}, {2, 0}});
    StubEncoder stub;
    // Here "mac" is a word that selects the layout and not a path: the input names are fixed, and
    // the new file is "simon2.mp3".
    testsupport::Run r = runVoxpack({"mac"}, {{"voices.idx", index}, {"voices1.dat", file1}, {"voices2.dat", file2}},
                       stub.options());
    ASSERT_EQ(r.status, 0) << r.out;
    // Position 46 appears twice, once for each data file; the duplicate adds no line of its own.
    EXPECT_EQ(r.out, "WAV found (pos = 0) :\nWAV found (pos = " + std::to_string(second) +
                         ") :\nWAV found (pos = " + std::to_string(second) + ") :\n");
    const Bytes a = stubMarker(one), b = stubMarker(two), c = stubMarker(twoAlt);  // record 4: file 2's
    const auto sa = static_cast<std::uint32_t>(a.size()), sb = static_cast<std::uint32_t>(b.size());
    ByteWriter expected;
    // Five values take 20 bytes. The markers of 51 and 53 bytes then give 20, 71 and 124, and the
    // duplicate shares 124 with the record behind it.
    expected.le32(0).le32(20).le32(20 + sa).le32(20 + sa + sb).le32(20 + sa + sb);
    expected.bytes(a).bytes(b).bytes(c);
    EXPECT_EQ(r.dir->read("simon2.mp3"), expected.result());
    EXPECT_EQ(r.dir->files(), (std::vector<std::string>{"lame-runs.txt", "simon2.mp3", "voices.idx", "voices1.dat",
                                                        "voices2.dat"}));
}

TEST(ConvertMacFiles, SmallIndexes) {
    const Bytes sound = wavEntry({1}, 11025);
    const Bytes encoded = stubMarker(sound);
    // In the second case the extra byte starts a third record that is not whole, so two records
    // count and only the first is converted. The offset 5 of the other points into the middle of a
    // sound, which does no harm as it is only compared.
    const struct {
        const char* why;
        Bytes index;
        Bytes expected;
    } cases[] = {
        {"one record converts nothing", macIndex({{1, 0}}), testsupport::hex("00000000 04000000")},
        {"a partial record is ignored", ByteWriter().bytes(macIndex({{1, 0}, {1, 5}})).u8(0x77).result(),
         ByteWriter().le32(0).le32(8).bytes(encoded).result()},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testsupport::Run r = runVoxpack({"mac"}, {{"voices.idx", c.index}, {"voices1.dat", sound}}, stub.options());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.dir->read("simon2.mp3"), c.expected);
    }
}

TEST(ConvertMacFiles, EveryCutOfTheIndexEndsInAMessageOrAWholeNewFile) {
    // Three records cut at every length: whole records count, a partial one is ignored.
    const Bytes one = wavEntry({1}, 11025);
    const Bytes two = wavEntry({2, 2}, 11025);
    const Bytes data = ByteWriter().bytes(one).bytes(two).result();
    // Three records of 6 bytes make 18. The last one repeats the first, but they are not
    // neighbours, so this makes no duplicate.
    const Bytes index = macIndex({{1, 0}, {1, static_cast<std::uint32_t>(one.size())}, {1, 0}});
    const Bytes a = stubMarker(one), b = stubMarker(two);
    // One sample gives a marker of 51 bytes, so with three records the second sound's new offset
    // is 12 + 51 = 63.
    const auto sa = static_cast<std::uint32_t>(a.size());
    // The new file by the number of whole records; none is no valid index.
    const std::optional<Bytes> expected[] = {
        std::nullopt,
        ByteWriter().le32(0).le32(4).result(),  // the one record only partners the duplicate test
        ByteWriter().le32(0).le32(8).bytes(a).result(),
        ByteWriter().le32(0).le32(12).le32(12 + sa).bytes(a).bytes(b).result(),
    };
    StubEncoder stub;
    for (std::size_t length = 0; length <= index.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes cut(index.begin(), index.begin() + static_cast<std::ptrdiff_t>(length));
        testsupport::Run r = runVoxpack({"mac"}, {{"voices.idx", cut}, {"voices1.dat", data}}, stub.options());
        // Whole division counts the whole records: lengths 0 to 5 give 0, 6 to 11 give 1, 12 to 17
        // give 2, and 18 gives 3.
        const std::optional<Bytes>& want = expected[length / 6];
        if (!want) {
            // The index is refused before a data file is read, so no line about a sound comes
            // first.
            EXPECT_EQ(r.out, "This does not seem to be a valid file\n");
            EXPECT_EQ(r.status, 255);
            EXPECT_FALSE(r.dir->exists("simon2.mp3"));
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.dir->read("simon2.mp3"), want);
        }
    }
}

TEST(ConvertMacFiles, FailuresStop) {
    const Bytes sound = wavEntry({1}, 11025);
    // Records 7, 0 and 7, 1 differ, so the first of them is no duplicate and its data file has to
    // be opened. The last record of an index is only compared, which is why it can name any file.
    // The five-byte index falls one byte short of a record.
    const struct {
        const char* why;
        testsupport::Files files;
        std::string out;
    } cases[] = {
        {"no voices.idx, even beside a file named mac", {{"mac", sound}}, "Cannot open file: voices.idx\n"},
        {"shorter than one record", {{"voices.idx", testsupport::hex("00 01 00 00 00")}},
         "This does not seem to be a valid file\n"},
        {"more records than the tables hold", {{"voices.idx", Bytes(6 * 32768, 0)}},
         "This does not seem to be a valid file\n"},
        {"a missing data file", {{"voices.idx", macIndex({{1, 0}, {7, 0}, {7, 1}})}, {"voices1.dat", sound}},
         "WAV found (pos = 0) :\nCannot open file: voices7.dat\n"},
        {"the largest data file number", {{"voices.idx", macIndex({{0xFFFF, 0}, {1, 0}})}, {"voices1.dat", sound}},
         "Cannot open file: voices65535.dat\n"},
        {"an offset of 0xFFFFFFFF reads as -1", {{"voices.idx", macIndex({{1, 0xFFFFFFFF}, {1, 0}})}, {"voices1.dat", sound}},
         "Unexpected data at offset: -1\n"},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testsupport::Run r = runVoxpack({"mac"}, c.files, stub.options());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
        // In the case with the missing data file a sound was found before the stop, and still no
        // new file may appear.
        EXPECT_FALSE(r.dir->exists("simon2.mp3"));
    }
}

}  // namespace

namespace {

using namespace voicetest;

TEST(ConversionLoop, ParallelJobsGiveWhatOneJobGivesUpToAnyStop) {
    // With several encoders running, a stop at a later entry must still show the
    // earlier entries first and leave the same files as one job at a time.
    const Bytes a = wavEntry({1}, 11025);
    const Bytes b = vocEntry({.samples = {0x90, 0x91}});
    const Bytes bad = vocEntry({.samples = {0x80}, .blockType = 2});
    const auto at = soundOffsets(6, {a, b, a, b, bad});
    // Offsets for an index of five values, so the first sound starts at 20. The case built on them
    // points its last entry far past the end of the file.
    const auto at2 = soundOffsets(5, {a, b, a, b});
    const struct {
        const char* why;
        std::string input;
        testsupport::Files files;
    } cases[] = {
        {"all entries convert, one duplicate", "voices.voc",
         {{"voices.voc", singleVoiceFile({0, at[0], at[1], at[1], at[3]}, {a, b, a, b})}}},
        {"the last entry cannot be converted", "voices.voc",
         {{"voices.voc", singleVoiceFile({0, at[0], at[1], at[2], at[3], at[4]}, {a, b, a, b, bad})}}},
        {"an offset past the end after three sounds", "voices.voc",
         {{"voices.voc", singleVoiceFile({0, at2[0], at2[1], at2[2], 99999}, {a, b, a, b})}}},
        {"a data file is missing", "mac",
         {{"voices.idx", macIndex({{1, 0}, {1, 0}, {1, static_cast<std::uint32_t>(a.size())}, {3, 0}, {3, 5}})},
          {"voices1.dat", ByteWriter().bytes(a).bytes(b).result()}}},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The run with one job is the reference: nothing is spelled out here, the parallel run
        // just has to match it in text, status and files.
        const testsupport::Run one = runVoxpack({c.input}, c.files, stub.options());
        const testsupport::Run many = runVoxpack({"--jobs", "4", c.input}, c.files, stub.options());
        // Encoders may finish in any order, but the text must follow the order of the entries and
        // end at the same one.
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.status, one.status);
        std::vector<std::string> left = one.dir->files();
        // Temporaries are taken out of the reference list only, so the parallel run may not leave
        // any itself.
        std::erase_if(left, [](const std::string& name) { return name.starts_with("tempfile."); });
        EXPECT_EQ(many.dir->files(), left);
        for (const std::string& name : left) {
            // The log is left out of the comparison because parallel encoders add their lines in
            // the order they happen to start.
            if (name != "lame-runs.txt") {
                EXPECT_EQ(many.dir->read(name), one.dir->read(name)) << name;
            }
        }
    }
}

}  // namespace
