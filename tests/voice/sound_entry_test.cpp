/*
 * Checks how a sound entry of a voice file reaches the encoder. The first tests call the helpers
 * for header bytes, rates, names and samples directly; the ConvertEntry tests run the whole
 * program in a temporary directory and compare its printed text, exit status and new file. A stub
 * takes the encoder's place and wraps the bytes it is given in a marker, so the new file shows
 * exactly what the encoder was fed. Creative Voice entries arrive there as raw samples and RIFF
 * entries as a plain copy, while an entry of neither kind stops the run.
 */
#include "voice/sound_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "voice/run_state.h"
#include "voice_fixtures.h"

namespace {

using namespace voicetest;

// A stream over `bytes`, closed with its owner.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> streamOf(const Bytes& bytes) {
    // tmpfile() opens for both writing and reading and deletes the file on close, so the test
    // leaves nothing on disk.
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Reading after writing on one stream needs a repositioning in between, and the reader has to
    // start at the first byte.
    std::rewind(f);
    return {f, &std::fclose};
}

TEST(ReadHeaderBytes, BytesPastTheEndReadAs0xFFAndAZeroFollows) {
    // The header buffer belongs to the shared voice::run, so the test begins with a reset instead
    // of what an earlier test may have put there.
    voice::resetRunState();
    auto in = streamOf(testsupport::bytesOf("RIF"));
    voice::readHeaderBytes(in.get(), 8);
    // Nine bytes are compared for a request of eight: three from the stream, five 0xFF for the
    // bytes past its end, and the zero at index 8. The buffer therefore needs room for one byte
    // more than the count asked for.
    EXPECT_EQ(Bytes(voice::run.headerBuffer, voice::run.headerBuffer + 9),
              testsupport::hex("52 49 46 FF FF FF FF FF 00"));
}

TEST(ReadLE32, LeastSignificantByteFirstAndNoEndDetection) {
    auto in = streamOf(testsupport::hex("78 56 34 12  AB CD"));
    EXPECT_EQ(voice::readLE32(in.get()), 0x12345678u);
    // Only AB CD are left. They fill the two low bytes and the absent ones read as 0xFF, so a
    // caller cannot tell the end of the file from real 0xFF bytes.
    EXPECT_EQ(voice::readLE32(in.get()), 0xFFFFCDABu);
}

TEST(SampleRateFor, FixedRatesReplaceTheFormula) {
    // The formula is 1000000 / (256 - time constant), rounded down: 0x9C is 156 and gives 1000000
    // / 100 = 10000, and 0x00 gives 3906.25, cut to 3906. For 0xA6 it would give 11111 and for
    // 0xD2 21739, where the fixed rates 11025 and 22050 are expected instead.
    const struct {
        std::uint8_t timeConstant;
        std::int32_t rate;
    } cases[] = {{0xA6, 11025}, {0xD2, 22050}, {0x9C, 10000}, {0x83, 8000}, {0x00, 3906}, {0xFF, 1000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeConstant);
        EXPECT_EQ(voice::sampleRateFor(c.timeConstant), c.rate);
    }
}

TEST(CompressionName, NamesEachCompressionByte) {
    // The bytes 4 and 0xFF share one name, so the printed name alone does not identify the byte;
    // the program's message adds its hex value.
    const struct {
        std::uint8_t byte;
        const char* name;
    } cases[] = {{0, "8bits"}, {1, "4bits"}, {2, "2.6bits"}, {3, "2bits"}, {4, "Multi"}, {0xFF, "Multi"}};
    for (const auto& c : cases) EXPECT_STREQ(voice::compressionName(c.byte), c.name);
}

TEST(ToRawSamples, EachSampleBecomesTheHighByteOfASigned16BitValue) {
    // Little-endian: the zero low byte first. The other order would hand the
    // encoder values about 40 dB too quiet.
    const Bytes samples = testsupport::hex("80 FF 00 01");
    // The output is given its full size before the call, two bytes for each sample.
    Bytes out(2 * samples.size());
    voice::toRawSamples(samples, out);
    // Unsigned 8-bit sound rests at 0x80, so the high byte is the sample minus 0x80: 80 becomes
    // 00, FF becomes 7F, 00 becomes 80 (the lowest value) and 01 becomes 81.
    EXPECT_EQ(out, testsupport::hex("00 00  00 7F  00 80  00 81"));
}

// A voice file whose only converted entry (entry 1) is `sound`, at offset 8.
Bytes oneSoundFile(const Bytes& sound) { return singleVoiceFile({0, 8}, {sound}); }

// The new file that a run over oneSoundFile() leaves with the stub encoder.
Bytes newFileFor(const Bytes& encoderInput) {
    // Two index values take 8 bytes, so the one encoded sound starts at 8. Value 0 belongs to no
    // sound and is written as 0.
    ByteWriter w;
    const Bytes marker = stubMarker(encoderInput);
    w.le32(0).le32(8).bytes(marker);
    return w.result();
}

TEST(ConvertEntry, CreativeVoiceEntryGoesToTheEncoderAsRawSamples) {
    StubEncoder stub;
    // A rate other than the fixture's default of 11025 shows that the time constant is read from
    // the entry. The four samples make a block size of 6, and the printed length is that size less
    // the two bytes for rate and compression.
    const Bytes voc = vocEntry({.samples = testsupport::hex("80 FF 00 10"), .timeConstant = 0x9C});
    testsupport::Run r = runVoxpack({"voices.voc"}, {{"voices.voc", oneSoundFile(voc)}}, stub.options());
    EXPECT_EQ(r.out,
              "VOC found (pos = 8) :\n"
              " Sound Data\n"
              " - length = 4\n"
              " - sample rate = 10000 (9c)\n"
              " - compression = 8bits (00)\n");
    EXPECT_EQ(r.status, 0);
    // Raw samples carry no header, so the command line has to tell the encoder what they are: -r
    // for raw input, -s for the rate taken from the entry and -m m for mono. A WAVE input states
    // these itself.
    EXPECT_EQ(encoderRuns(r), std::vector<std::string>{"lame -t -q 2 --vbr-new -b 24 -V 4 -B 64 --resample 22.05 "
                                                       "-m m -r -s 10000 tempfile.raw tempfile.mp3"});
    // The samples 80 FF 00 10 arrive as the signed high bytes 00 7F 80 90, each behind a zero low
    // byte.
    EXPECT_EQ(r.dir->read("voices.mp3"), newFileFor(testsupport::hex("00 00  00 7F  00 80  00 90")));
    // Only the input, the new file and the stub's log are left.
    EXPECT_EQ(r.dir->files(), (std::vector<std::string>{"lame-runs.txt", "voices.mp3", "voices.voc"}));
}

TEST(ConvertEntry, WaveEntryIsCopiedWholeByItsChunkSize) {
    StubEncoder stub;
    // Chunk size 36: 44 bytes are the entry; the bytes behind it are not.
    // Nothing past "RIFF" is examined, so "WAVX" passes as well as "WAVE".
    ByteWriter wav;
    // The 36 counted bytes are the 4 of "WAVX" and 32 of filler; the 8 bytes of "RIFF" and the
    // size itself come on top.
    wav.text("RIFF").le32(36).text("WAVX").bytes(Bytes(32, 0x11));
    const Bytes entry = wav.result();
    ByteWriter withTrailer;
    withTrailer.bytes(entry).text("trailing bytes");
    testsupport::Run r = runVoxpack({"voices.wav"}, {{"voices.wav", oneSoundFile(withTrailer.result())}}, stub.options());
    EXPECT_EQ(r.out, "WAV found (pos = 8) :\n");
    EXPECT_EQ(r.status, 0);
    // A copy that ran on to the end of the file would put the trailing text inside the marker and
    // fail here.
    EXPECT_EQ(r.dir->read("voices.mp3"), newFileFor(entry));
}

TEST(ConvertEntry, EntriesCutShortByTheEndOfTheFileEncodeWhatIsThere) {
    // A stated size is an upper limit for the copy, while the printed length still shows it less
    // 2: 1000 prints 998 and 0 prints -2. A bare "RIFF" acts like the largest chunk size, since
    // its absent size bytes read as 0xFF, and its four bytes are what gets encoded.
    const struct {
        const char* why;
        Bytes entry;
        Bytes encoderInput;
        std::string out;
    } cases[] = {
        {"block size beyond the file", vocEntry({.samples = {0x90}, .blockSize = 1000}), testsupport::hex("00 10 00 80"),
         // The terminator byte behind the sample is read as a sample too.
         "VOC found (pos = 8) :\n Sound Data\n - length = 998\n - sample rate = 11025 (a6)\n"
         " - compression = 8bits (00)\n"},
        {"block size 2: no samples, the encoder still runs", vocEntry({.samples = {}, .blockSize = 2}), {},
         "VOC found (pos = 8) :\n Sound Data\n - length = 0\n - sample rate = 11025 (a6)\n"
         " - compression = 8bits (00)\n"},
        {"block size 0: a negative length, no samples", vocEntry({.samples = {}, .blockSize = 0}), {},
         "VOC found (pos = 8) :\n Sound Data\n - length = -2\n - sample rate = 11025 (a6)\n"
         " - compression = 8bits (00)\n"},
        {"chunk size beyond the file", ByteWriter().text("RIFF").le32(1000).text("WAVE").result(),
         ByteWriter().text("RIFF").le32(1000).text("WAVE").result(), "WAV found (pos = 8) :\n"},
        // Chunk size + 8 in 32 bits would wrap to 0..7 and copy next to nothing.
        {"chunk size 0xFFFFFFF8", ByteWriter().text("RIFF").le32(0xFFFFFFF8).text("WAVE data").result(),
         ByteWriter().text("RIFF").le32(0xFFFFFFF8).text("WAVE data").result(), "WAV found (pos = 8) :\n"},
        {"chunk size 0xFFFFFFFF", ByteWriter().text("RIFF").le32(0xFFFFFFFF).text("WAVE data").result(),
         ByteWriter().text("RIFF").le32(0xFFFFFFFF).text("WAVE data").result(), "WAV found (pos = 8) :\n"},
        {"the largest block size", vocEntry({.samples = {0x90}, .blockSize = 0xFFFFFF}), testsupport::hex("00 10 00 80"),
         "VOC found (pos = 8) :\n Sound Data\n - length = 16777213\n - sample rate = 11025 (a6)\n"
         " - compression = 8bits (00)\n"},
        {"RIFF and nothing else", testsupport::bytesOf("RIFF"), testsupport::bytesOf("RIFF"),
         "WAV found (pos = 8) :\n"},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testsupport::Run r = runVoxpack({"voices.voc"}, {{"voices.voc", oneSoundFile(c.entry)}}, stub.options());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 0);
        // The encoder runs once even for an entry without samples; the marker is then "MP3()".
        EXPECT_EQ(encoderRuns(r).size(), 1u);
        EXPECT_EQ(r.dir->read("voices.mp3"), newFileFor(c.encoderInput));
    }
}

TEST(ConvertEntry, EntriesThatCannotBeConvertedStopWithStatus255) {
    // Compression is checked after these lines are printed, so they precede both compression
    // failures. One sample gives a block size of 3 and thus a length of 1.
    const std::string vocHead = "VOC found (pos = 8) :\n Sound Data\n - length = 1\n - sample rate = 11025 (a6)\n";
    // The files written field by field hold "RIFF" at offset 8 only to end the two-value index;
    // entry 1 points elsewhere. At offset 16 "Creativ_" matches seven letters of eight, which is
    // not enough. Offsets print as signed 32-bit numbers, so 0x80000000 shows as -2147483648.
    const struct {
        const char* why;
        Bytes file;
        std::string out;
    } cases[] = {
        {"first block not sound data", oneSoundFile(vocEntry({.samples = {0x80}, .blockType = 2})),
         "VOC found (pos = 8) :\nUnknown chunk : 02\n"},
        {"a header that ends before its first block", oneSoundFile(testsupport::bytesOf("Creative Voice")),
         "VOC found (pos = 8) :\nUnknown chunk : ff\n"},
        {"4-bit compression", oneSoundFile(vocEntry({.samples = {0x80}, .compression = 1})),
         vocHead + " - compression = 4bits (01)\nCannot handle compression\n"},
        {"unknown compression", oneSoundFile(vocEntry({.samples = {0x80}, .compression = 7})),
         vocHead + " - compression = Multi (07)\nCannot handle compression\n"},
        {"neither kind: 7 bytes of Creative only", ByteWriter().le32(0).le32(16).text("RIFF").le32(0).text("Creativ_").result(),
         "Unexpected data at offset: 16\n"},
        {"an offset past the end", ByteWriter().le32(0).le32(9999).text("RIFF").result(),
         "Unexpected data at offset: 9999\n"},
        {"a negative offset", ByteWriter().le32(0).le32(0x80000000).text("RIFF").result(),
         "Unexpected data at offset: -2147483648\n"},
        {"an offset of 0xFFFFFFFF reads as -1", ByteWriter().le32(0).le32(0xFFFFFFFF).text("RIFF").result(),
         "Unexpected data at offset: -1\n"},
        {"the largest offset", ByteWriter().le32(0).le32(0x7FFFFFFF).text("RIFF").result(),
         "Unexpected data at offset: 2147483647\n"},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testsupport::Run r = runVoxpack({"voices.voc"}, {{"voices.voc", c.file}}, stub.options());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
        // The entry is refused before an encoder is started, so the stub's log does not exist and
        // the run list is empty.
        EXPECT_TRUE(encoderRuns(r).empty());
        // Neither a new file nor the temporaries of the run stay.
        EXPECT_EQ(r.dir->files(), std::vector<std::string>{"voices.voc"});
    }
}

TEST(ConvertEntry, ATemporaryFileThatCannotBeCreatedStops) {
    // A directory in the way of the temporary file.
    StubEncoder stub;
    const struct {
        const char* name;
        Bytes entry;
        std::string out;
    } cases[] = {
        {"tempfile.raw", vocEntry({.samples = {0x80}}),
         "VOC found (pos = 8) :\n Sound Data\n - length = 1\n - sample rate = 11025 (a6)\n"
         " - compression = 8bits (00)\nCannot open file: tempfile.raw\n"},
        {"tempfile.wav", wavEntry({0}, 11025), "WAV found (pos = 8) :\nCannot open file: tempfile.wav\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("voices.voc", oneSoundFile(c.entry));
        // A directory cannot be opened for writing by any user, root included, which a mere
        // permission change would not ensure.
        std::filesystem::create_directory(*dir / c.name);
        // runVoxpack() makes its own directory, so a test that has to prepare one calls runIn()
        // with it.
        testsupport::Run r = testsupport::runIn(dir, PROGRAM_PATH, {"voices.voc"}, stub.options());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(encoderRuns(r).empty());
    }
}

TEST(ConvertEntry, SoxMadeEntriesAreRead) {
    // A second source of Creative Voice and RIFF WAVE files besides our writers.
    if (!onPath("sox")) GTEST_SKIP() << "sox is not on PATH; the sox-made fixtures are skipped";
    testsupport::TempDir dir;
    // At 11025 Hz, 0.05 seconds are 551 whole samples, the length expected below. The single
    // quotes keep a directory name with spaces in one piece.
    const std::string make = "cd '" + dir.path().string() +
                             "' && sox -n -r 11025 -c 1 -b 8 -e unsigned-integer tone.voc synth 0.05 sine 440"
                             " && sox -n -r 22050 -c 1 -b 16 tone.wav synth 0.05 sine 440";
    // A failed sox run ends the test here, before the reads below dereference files that would not
    // exist.
    ASSERT_EQ(std::system(make.c_str()), 0);
    const Bytes voc = *dir.read("tone.voc");
    const Bytes wav = *dir.read("tone.wav");
    // Three index values take 12 bytes, hence the first position of 12 in the expected text.
    const auto at = soundOffsets(3, {voc, wav});
    StubEncoder stub;
    testsupport::Run r = runVoxpack({"voices.voc"}, {{"voices.voc", singleVoiceFile({0, at[0], at[1]}, {voc, wav})}},
                       stub.options());
    // This entry holds time constant 0xA5, which has no fixed rate: 1000000 / 91 gives 10989 and
    // not 11025.
    EXPECT_EQ(r.out,
              "VOC found (pos = 12) :\n Sound Data\n - length = 551\n - sample rate = 10989 (a5)\n"
              " - compression = 8bits (00)\nWAV found (pos = " + std::to_string(at[1]) + ") :\n");
    EXPECT_EQ(r.status, 0);
    const Bytes out = *r.dir->read("voices.mp3");
    // The WAVE entry reaches the encoder whole.
    const Bytes wavMarker = stubMarker(wav);
    // Comparing backwards from the end finds the WAVE marker as the tail of the new file, whatever
    // size the sound before it has.
    EXPECT_TRUE(std::equal(wavMarker.rbegin(), wavMarker.rend(), out.rbegin()));
}

}  // namespace
