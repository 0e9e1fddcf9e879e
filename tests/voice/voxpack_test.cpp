// End to end with the real LAME encoder: the new index must point at encoded
// sounds that decode back to their sources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "voice_fixtures.h"

namespace {

using namespace voicetest;

#define REQUIRE_LAME() \
    if (!onPath("lame")) GTEST_SKIP() << "lame is not on PATH; install Debian's lame package to run this test"

bool startsWithFrameSync(const Bytes& mp3) { return mp3.size() >= 2 && mp3[0] == 0xFF && (mp3[1] & 0xE0) == 0xE0; }

// Decodes one encoded sound with lame; its samples at 22050 Hz.
std::vector<std::int16_t> decode(const Bytes& mp3) {
    testsupport::TempDir dir;
    dir.write("in.mp3", mp3);
    const std::string command = "cd '" + dir.path().string() + "' && lame --quiet --decode in.mp3 out.wav";
    if (std::system(command.c_str()) != 0) return {};
    auto wav = dir.read("out.wav");
    if (!wav) return {};
    return wavSamples(*wav).value_or(std::vector<std::int16_t>{});
}

double rms(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x * x;
    return v.empty() ? 0 : std::sqrt(sum / static_cast<double>(v.size()));
}

// The best normalised correlation of `source` with `decoded` over the encoder's
// delay (up to 3000 samples), with the decoded level at that delay.
struct Match {
    double correlation = 0;
    double levelDb = -999;
};
Match bestMatch(const std::vector<double>& source, const std::vector<double>& decoded) {
    Match best;
    const double sourceRms = rms(source);
    for (std::size_t lag = 0; lag < 3000 && lag + source.size() <= decoded.size(); ++lag) {
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            dot += source[i] * decoded[lag + i];
            energy += decoded[lag + i] * decoded[lag + i];
        }
        const double c = dot / std::sqrt(energy * static_cast<double>(source.size())) / sourceRms;
        if (c > best.correlation) {
            best.correlation = c;
            best.levelDb = 20 * std::log10(std::sqrt(energy / static_cast<double>(source.size())) / sourceRms);
        }
    }
    return best;
}

TEST(VoxpackWithLame, SingleVoiceFileEncodesEachSoundBehindItsIndexValue) {
    REQUIRE_LAME();
    // A fading tone at 22050 Hz (as the encoder keeps it, so samples line up),
    // a WAVE tone at 11025 Hz, and a Creative Voice tone at 11025 Hz that two
    // neighbouring entries share.
    const Bytes toneSamples = fadingTone8(440, 22050, 0.4);
    const Bytes tone = vocEntry({.samples = toneSamples, .timeConstant = 0xD2});
    const Bytes wave = wavEntry(tone16(660, 11025, 0.25), 11025);
    const Bytes shared = vocEntry({.samples = fadingTone8(330, 11025, 0.3), .timeConstant = 0xA6});
    const auto at = soundOffsets(5, {tone, wave, shared});
    const Bytes file = singleVoiceFile({0, at[0], at[1], at[2], at[2]}, {tone, wave, shared});
    testsupport::Run r = runVoxpack({"--silent", "voices.voc"}, {{"voices.voc", file}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.dir->files(), (std::vector<std::string>{"voices.mp3", "voices.voc"}));

    const Bytes out = *r.dir->read("voices.mp3");
    const auto index = indexValues(out, 5);
    EXPECT_EQ(index[0], 0u);
    EXPECT_EQ(index[1], 20u);
    EXPECT_EQ(index[3], index[4]);  // entry 3 is a duplicate of entry 4
    const auto parts = segments(out, 5);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_TRUE(parts[2].empty());
    const struct {
        std::size_t part;
        double seconds;
    } sounds[] = {{0, 0.4}, {1, 0.25}, {3, 0.3}};
    for (const auto& s : sounds) {
        SCOPED_TRACE(s.part);
        ASSERT_TRUE(startsWithFrameSync(parts[s.part]));
        // Decoded at 22050 Hz, with up to about two frames of encoder delay and padding.
        const double decoded = static_cast<double>(decode(parts[s.part]).size()) / 22050;
        EXPECT_GE(decoded, s.seconds);
        EXPECT_LE(decoded, s.seconds + 0.12);
    }

    // The tone keeps its level and shape: raw samples the encoder read with the
    // wrong byte order come back some 40 dB down and garbled.
    std::vector<double> source, decoded;
    for (std::uint8_t b : toneSamples) source.push_back((b - 128) * 256.0);
    for (std::int16_t s : decode(parts[0])) decoded.push_back(s);
    const Match m = bestMatch(source, decoded);
    EXPECT_GT(m.correlation, 0.95);
    EXPECT_NEAR(m.levelDb, 0, 3);
}

TEST(VoxpackWithLame, MacLayoutEncodesFromEachDataFile) {
    REQUIRE_LAME();
    const Bytes a = vocEntry({.samples = fadingTone8(500, 11025, 0.2)});
    const Bytes b = wavEntry(tone16(700, 22050, 0.3), 22050);
    const Bytes c = vocEntry({.samples = fadingTone8(900, 22050, 0.25), .timeConstant = 0xD2});
    const Bytes file1 = ByteWriter().bytes(a).bytes(b).result();
    const auto bAt = static_cast<std::uint32_t>(a.size());
    // Record 4 only partners the duplicate test of record 3.
    const Bytes index = macIndex({{1, 0}, {1, bAt}, {3, 0}, {3, 0x10000}});
    testsupport::Run r = runVoxpack({"--silent", "mac"}, {{"voices.idx", index}, {"voices1.dat", file1}, {"voices3.dat", c}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Bytes out = *r.dir->read("simon2.mp3");
    EXPECT_EQ(indexValues(out, 4)[1], 16u);
    const auto parts = segments(out, 4);
    ASSERT_EQ(parts.size(), 3u);
    const double seconds[] = {0.2, 0.3, 0.25};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(startsWithFrameSync(parts[i]));
        const double decoded = static_cast<double>(decode(parts[i]).size()) / 22050;
        EXPECT_GE(decoded, seconds[i]);
        EXPECT_LE(decoded, seconds[i] + 0.12);
    }
}

TEST(VoxpackWithLame, TheExampleVoiceFileConverts) {
    REQUIRE_LAME();
    // examples/voice/example.voc, made by make_example_voices.
    const auto example = testsupport::readFile(std::filesystem::path(__FILE__).parent_path() /
                                               "../../examples/voice/example.voc");
    ASSERT_TRUE(example.has_value());
    testsupport::Run r = runVoxpack({"--silent", "example.voc"}, {{"example.voc", *example}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto parts = segments(*r.dir->read("example.mp3"), 5);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_TRUE(parts[1].empty());  // entry 2 repeats entry 3
    for (std::size_t i : {0u, 2u, 3u}) EXPECT_TRUE(startsWithFrameSync(parts[i])) << i;
}

}  // namespace

namespace {

using namespace voicetest;

TEST(VoxpackWithLame, ParallelJobsMakeTheSameFileAndConsoleAsOneJob) {
    REQUIRE_LAME();
    // Sounds of different lengths and kinds, so that encoders finish out of
    // order, with a duplicate among them; in both layouts.
    std::vector<Bytes> sounds;
    for (int i = 0; i < 9; ++i) {
        const double seconds = 0.05 + 0.04 * ((i * 7) % 5);
        if (i % 3 == 1) {
            sounds.push_back(wavEntry(tone16(300 + 50 * i, 22050, seconds), 22050));
        } else {
            sounds.push_back(vocEntry({.samples = fadingTone8(200 + 40 * i, 11025, seconds)}));
        }
    }
    auto at = soundOffsets(11, sounds);
    std::vector<std::uint32_t> index = {0};
    index.insert(index.end(), at.begin(), at.end());
    index.insert(index.begin() + 4, at[2]);  // entry 3 repeats entry 4
    // The first five sounds in data file 1, the others in data file 2.
    const MacFiles mac = macLayoutOf(sounds, 5);

    const struct {
        const char* why;
        std::string input;
        testsupport::Files files;
        const char* newFile;
    } layouts[] = {
        {"single voice file", "voices.voc", {{"voices.voc", singleVoiceFile(index, sounds)}}, "voices.mp3"},
        {"Macintosh layout", "mac",
         {{"voices.idx", mac.index}, {"voices1.dat", mac.file1}, {"voices2.dat", mac.file2}},
         "simon2.mp3"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.why);
        const testsupport::Run one = runVoxpack({"-j", "1", layout.input}, layout.files);
        ASSERT_EQ(one.status, 0) << one.out;
        const Bytes expected = *one.dir->read(layout.newFile);
        for (const char* jobs : {"4", "0"}) {
            SCOPED_TRACE(jobs);
            const testsupport::Run many = runVoxpack({"-j", jobs, layout.input}, layout.files);
            ASSERT_EQ(many.status, 0) << many.out;
            EXPECT_EQ(many.dir->read(layout.newFile), expected);
            EXPECT_EQ(many.out, one.out);
            // lame's own lines come whole, one encoder after the other, in entry order.
            auto encodings = [](const std::string& err) {
                std::vector<std::string> inputs;
                for (std::size_t p = 0; (p = err.find("Encoding tempfile.", p)) != std::string::npos; ++p) {
                    inputs.push_back(err.substr(p + 18, 3));
                }
                return inputs;
            };
            EXPECT_EQ(encodings(many.err), encodings(one.err));
            EXPECT_EQ(encodings(many.err).size(), 9u);  // every entry but the duplicate
            EXPECT_EQ(many.dir->files(), one.dir->files());
        }
    }
}

}  // namespace
