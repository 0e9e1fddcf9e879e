/*
 * Checks how a voxpack command line becomes settings, a refusal or the exact words handed to an
 * encoder. The ParseCommandLine tests call the parser in process through parse and look at the
 * filled structures. The VoxpackCommandLine tests go through runVoxpack and compare the printed
 * text, the exit status, the files left behind and, where a stub encoder stands in, the command
 * lines that encoderRuns reads back. Two policies meet here: MP3 numbers are read leniently and
 * clamped, while Vorbis and FLAC values out of range end the run with the usage text and status 2.
 */
#include "voice/settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "voice_fixtures.h"

namespace {

using namespace voicetest;
using voice::EncoderSettings;
using voice::InputLayout;

// Holds both results of one parse, because parseCommandLine returns the layout and path but writes
// the encoder options into the settings passed to it.
struct Parsed {
    voice::ParsedCommandLine commandLine;
    EncoderSettings settings;
};

// Puts a program name in front, as argv has one, so tests list only the real arguments. The
// settings start from their defaults on each call, so no option carries over from an earlier
// parse. The vector is taken by value, which keeps the insertion away from the caller's list.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "voxpack");
    Parsed p;
    p.commandLine = voice::parseCommandLine(args, p.settings);
    return p;
}

TEST(ParseCommandLine, ReadsLayoutAndPath) {
    Parsed single = parse({"voices.wav"});
    EXPECT_EQ(single.commandLine.layout, InputLayout::SingleFile);
    EXPECT_EQ(single.commandLine.path, "voices.wav");
    // The word must be recognised both as the first argument and after a leading format option.
    for (auto args : {std::vector<const char*>{"mac"}, std::vector<const char*>{"--mp3", "mac"}}) {
        EXPECT_EQ(parse(args).commandLine.layout, InputLayout::Mac);
    }
    // Only the exact word selects the Macintosh layout.
    EXPECT_EQ(parse({"./mac"}).commandLine.layout, InputLayout::SingleFile);
    // The comparison is case-sensitive, so a file named MAC can still be given as an ordinary
    // input.
    EXPECT_EQ(parse({"MAC"}).commandLine.layout, InputLayout::SingleFile);
}

// Covers number reading and limits together. A bitrate is capped at 160, cut to a multiple of 8
// and kept at 8 or more: 100 gives 96, and 5 gives 0, then 8. A quality is capped at 9, so 12
// gives 9, and -1 wraps to a huge unsigned number that also ends at 9.
TEST(ParseCommandLine, ConvertsAndClampsValues) {
    const struct {
        const char* option;
        const char* value;
        // A pointer to member lets one loop check whichever setting the row's option fills.
        std::uint32_t EncoderSettings::*field;
        std::uint32_t expected;
    } cases[] = {
        {"-b", "30", &EncoderSettings::minBitrate, 24},           // down to a multiple of 8
        {"-b", "200", &EncoderSettings::minBitrate, 160},
        {"-b", "5", &EncoderSettings::minBitrate, 8},             // cleared to 0, then raised
        {"-b", "fast", &EncoderSettings::minBitrate, 8},          // no digits: 0
        {"-b", "-8", &EncoderSettings::minBitrate, 160},          // negative wraps to a large value
        {"-b", "  +48kbps", &EncoderSettings::minBitrate, 48},    // white space, sign, stops at letters
        {"-b", "4294967304", &EncoderSettings::minBitrate, 160},  // 2^32 + 8 saturates, does not wrap to 8
        {"-b", "-99999999999", &EncoderSettings::minBitrate, 160},
        {"-B", "100", &EncoderSettings::maxBitrate, 96},
        {"-V", "12", &EncoderSettings::vbrQuality, 9},
        {"-V", "-1", &EncoderSettings::vbrQuality, 9},
        {"-V", "0", &EncoderSettings::vbrQuality, 0},
        {"-q", "abc", &EncoderSettings::algorithmQuality, 0},
        {"-q", "7", &EncoderSettings::algorithmQuality, 7},
        {"-q", "-0", &EncoderSettings::algorithmQuality, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        Parsed p = parse({c.option, c.value, "voices.wav"});
        EXPECT_EQ(p.settings.*c.field, c.expected);
        // The path must survive every row: a value such as -8 belongs to the option before it and
        // must be neither read as an option nor taken as the input.
        EXPECT_EQ(p.commandLine.path, "voices.wav");
    }
}

TEST(ParseCommandLine, LaterOptionsOverrideEarlierOnes) {
    Parsed p = parse({"--abr", "--vbr", "-b", "48", "-b", "32", "--silent", "voices.wav"});
    // --vbr clears the mode that --abr set, so the two act as one switch and the last one wins.
    EXPECT_FALSE(p.settings.abrMode);
    EXPECT_EQ(p.settings.minBitrate, 32u);
    EXPECT_TRUE(p.settings.lameSilent);
    // An option value is taken whatever it holds, even a word that looks like an option.
    Parsed q = parse({"-q", "--help", "--abr", "mac"});
    // Here --help is consumed as the value of -q: it has no digits, so the quality becomes 0 and
    // no usage is asked for. Reading then resumes at --abr, which the next checks confirm.
    EXPECT_EQ(q.settings.algorithmQuality, 0u);
    EXPECT_TRUE(q.settings.abrMode);
    EXPECT_EQ(q.commandLine.layout, InputLayout::Mac);
}

// The full expected usage text, compared byte for byte, blank lines included. Only the program
// name varies; the defaults are fixed text, so options given before --help must not alter them. A
// change to the program's help has to be made here as well.
std::string usageText(const std::string& programName) {
    return "\nUsage: " + programName +
           " <params> [<file> | mac]\n"
           "\nParams:\n"
           "-b <rate>    <rate> is the target bitrate(ABR)/minimal bitrate(VBR) (default:24)\n"
           "-B <rate>    <rate> is the maximum VBR/ABR bitrate (default:64)\n"
           "--vbr        LAME uses the VBR mode (default)\n"
           "--abr        LAME uses the ABR mode\n"
           "-V <value>   specifies the value (0 - 9) of VBR quality (0=best) (default:4)\n"
           "-q <value>   specifies the MPEG algorithm quality (0-9; 0=best) (default:2)\n"
           "--silent     the output of LAME is hidden (default:disabled)\n"
           "\n--help     this help message\n"
           "\n\nIf a parameter is not given the default value is used\n"
           "If using VBR mode for MP3 -b and -B must be multiples of 8; the maximum is 160!\n"
           "Use the `mac' option instead of a filename if converting simon2mac sounds\n"
           "\n"
           "-j <count>   encoders run at once (default:1; 0=one per processor)\n"
           "-o <file>    the new file, written there with every file of the run (default: beside the input)\n"
           "--version    the version of this program\n"
           "\n"
           "--vorbis     encode with oggenc into an Ogg Vorbis file (first parameter); its params:\n"
           "-q <value>   Vorbis quality (-1 - 10, fractions allowed; 10=best) (default:3)\n"
           "-b <rate>    minimal bitrate in kbit/s (8 - 500), turns managed mode on (default:off)\n"
           "-B <rate>    maximal bitrate in kbit/s (8 - 500), turns managed mode on (default:off)\n"
           "--silent     the output of oggenc is hidden unless it fails\n"
           "\n"
           "--flac       encode with flac into a lossless FLAC file (first parameter); its params:\n"
           "-l <level>   compression level (0 - 8; 8=smallest) (default:8)\n"
           "--silent     the output of flac is hidden unless it fails\n";
}

// Each row must fail before any work starts. A format option counts only as the first argument,
// the input must be the last, and an option belonging to another format is refused as an unknown
// one is.
TEST(VoxpackCommandLine, UnacceptableCommandLinesPrintTheUsageWithStatus2) {
    const struct {
        const char* why;
        std::vector<std::string> args;
    } cases[] = {
        {"no arguments", {}},
        {"--help", {"--help"}},
        {"settings never show in the usage", {"-b", "32", "--help", "voices.wav"}},
        {"unknown option", {"-x", "voices.wav"}},
        {"--mp3 anywhere but first", {"--abr", "--mp3", "voices.wav"}},
        {"--vorbis anywhere but first", {"--abr", "--vorbis", "voices.wav"}},
        {"--mp3 alone leaves no input", {"--mp3"}},
        {"something after the input", {"mac", "-b", "32"}},
        {"two inputs", {"a.wav", "b.wav"}},
        {"the value takes the last argument", {"-b", "32"}},
        {"a value-taking option last", {"--abr", "-q"}},
        {"a path that begins with a dash", {"-voices.wav"}},
        {"--flac anywhere but first", {"--silent", "--flac", "voices.wav"}},
        {"an MP3 option with --vorbis", {"--vorbis", "--abr", "voices.wav"}},
        {"an MP3 option with --flac", {"--flac", "-V", "3", "voices.wav"}},
        {"a Vorbis option with --flac", {"--flac", "-q", "3", "voices.wav"}},
        {"the FLAC level with MP3", {"-l", "3", "voices.wav"}},
        {"-o without its file", {"voices.wav", "-o"}},
        {"-o with an empty name", {"-o", "", "voices.wav"}},
        {"-o takes the input as its file", {"-o", "voices.wav"}},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testsupport::Run r = runVoxpack(c.args, {}, stub.options());
        EXPECT_EQ(r.out, usageText(PROGRAM_PATH));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 2);
        // No input was put in the folder, so an empty listing shows that neither an output nor a
        // record of an encoder run was made.
        EXPECT_TRUE(r.dir->files().empty());
    }
}

TEST(VoxpackCommandLine, ValuesOutOfTheirRangeAreRefusedByName) {
    // With --vorbis and --flac a value is checked, not clamped: the usage text,
    // then the line naming it, and nothing is made.
    const struct {
        // The rows cover both limits and the spelling. Fractions are allowed for -q, yet 10.5 is
        // above 10 and -1.25 below -1; a decimal comma, a lone point and an empty value are not
        // numbers. 64k is refused here, although the MP3 reader would stop at the letter. In the
        // -b 128 -B 64 row both values lie within 8 to 500, and only their order is wrong.
        std::vector<std::string> args;
        // The value is quoted as typed, which is why the empty one leaves two spaces and the
        // twenty-digit level appears in full.
        std::string line;
    } cases[] = {
        {{"--vorbis", "-q", "11"}, "Value out of range for -q: 11 (-1 to 10)"},
        {{"--vorbis", "-q", "10.5"}, "Value out of range for -q: 10.5 (-1 to 10)"},
        {{"--vorbis", "-q", "-1.25"}, "Value out of range for -q: -1.25 (-1 to 10)"},
        {{"--vorbis", "-q", "4,5"}, "Value out of range for -q: 4,5 (-1 to 10)"},
        {{"--vorbis", "-q", "."}, "Value out of range for -q: . (-1 to 10)"},
        {{"--vorbis", "-q", ""}, "Value out of range for -q:  (-1 to 10)"},
        {{"--vorbis", "-b", "7"}, "Value out of range for -b: 7 (8 to 500)"},
        {{"--vorbis", "-B", "501"}, "Value out of range for -B: 501 (8 to 500)"},
        {{"--vorbis", "-B", "64k"}, "Value out of range for -B: 64k (8 to 500)"},
        {{"--vorbis", "-b", "128", "-B", "64"}, "Value out of range for -b: 128 (at most -B 64)"},
        {{"--flac", "-l", "9"}, "Value out of range for -l: 9 (0 to 8)"},
        {{"--flac", "-l", "-1"}, "Value out of range for -l: -1 (0 to 8)"},
        {{"--flac", "-l", "99999999999999999999"}, "Value out of range for -l: 99999999999999999999 (0 to 8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = c.args;
        // The input goes last and really exists, so the refusal can only come from the value.
        args.push_back("voices.voc");
        testsupport::Run r = runVoxpack(args, {{"voices.voc", "RIFF"}});
        EXPECT_EQ(r.out, usageText(PROGRAM_PATH) + c.line + "\n");
        EXPECT_EQ(r.status, 2);
        // Only the input remains: no output file and no work file.
        EXPECT_EQ(r.dir->files(), std::vector<std::string>{"voices.voc"});
    }
}

TEST(VoxpackCommandLine, TheEncoderReceivesExactlyTheCommandWords) {
    // One WAVE entry at offset 8 and one Creative Voice entry at 11025 Hz.
    const Bytes wav = wavEntry({1, -1}, 22050);
    // In the Creative Voice format the rate is 1000000 / (256 - time constant). 0xA6 is 166, so
    // 1000000 / 90 gives about 11111 Hz, while the expected command line names the standard rate
    // 11025.
    const Bytes voc = vocEntry({.samples = {0x80}, .timeConstant = 0xA6});
    // The count of 3 covers the whole offset table: the leading 0 plus one slot for each of the
    // two sounds. It must match the table built on the next line, or the offsets would be wrong.
    const auto at = soundOffsets(3, {wav, voc});
    const Bytes file = singleVoiceFile({0, at[0], at[1]}, {wav, voc});
    const struct {
        std::vector<std::string> options;
        // One line per encoder run, in table order. The WAVE entry goes in as it is, while the
        // Creative Voice entry becomes headerless samples, so lame needs -r and -s to know the
        // rate. The word order is fixed, whatever the order of the options. In the last row the
        // values arrive already clamped: 999 as 160, 12 as 9, x as 0 and 30 as 24.
        std::vector<std::string> runs;
    } cases[] = {
        {{},
         {"lame -t -q 2 --vbr-new -b 24 -V 4 -B 64 --resample 22.05 -m m tempfile.wav tempfile.mp3",
          "lame -t -q 2 --vbr-new -b 24 -V 4 -B 64 --resample 22.05 -m m -r -s 11025 tempfile.raw tempfile.mp3"}},
        {{"--mp3", "--abr", "-b", "48", "--silent"},
         {"lame -t -q 2 --abr 48 --silent -V 4 -B 64 --resample 22.05 -m m tempfile.wav tempfile.mp3",
          "lame -t -q 2 --abr 48 --silent -V 4 -B 64 --resample 22.05 -m m -r -s 11025 tempfile.raw tempfile.mp3"}},
        {{"--abr", "--vbr", "-B", "999", "-V", "12", "-q", "x", "-b", "30"},
         {"lame -t -q 0 --vbr-new -b 24 -V 9 -B 160 --resample 22.05 -m m tempfile.wav tempfile.mp3",
          "lame -t -q 0 --vbr-new -b 24 -V 9 -B 160 --resample 22.05 -m m -r -s 11025 tempfile.raw tempfile.mp3"}},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back("voices.wav");
        testsupport::Run r = runVoxpack(args, {{"voices.wav", file}}, stub.options());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(encoderRuns(r), c.runs);
    }
}

TEST(VoxpackCommandLine, VorbisAndFlacGetTheirWordsAndEachVorbisStreamItsEntryAsSerial) {
    // A mono WAVE entry, a Creative Voice entry (as WAVE for both encoders) and a
    // stereo WAVE entry, which Vorbis mixes down.
    const Bytes mono = wavEntry({1, -1}, 22050);
    const Bytes voc = vocEntry({.samples = {0x80}, .timeConstant = 0xA6});
    Bytes stereo = wavEntry({1, -1}, 22050);
    // The channel count of a WAVE header starts at byte 22, low byte first, so this one change
    // turns the mono entry into a stereo one.
    stereo[22] = 2;
    const auto at = soundOffsets(4, {mono, voc, stereo});
    const Bytes file = singleVoiceFile({0, at[0], at[1], at[2]}, {mono, voc, stereo});
    const struct {
        const char* program;
        std::vector<std::string> options;
        // The serial after -s is the table slot: slot 0 holds no sound, so the three sounds get 1,
        // 2 and 3. Chained Ogg streams need serials that differ. FLAC gets no serial, resampling
        // or downmix, so its three lines are identical. Either bitrate limit alone turns on
        // --managed, and a quality is passed on as typed, 10.0 staying 10.0.
        std::vector<std::string> runs;
    } cases[] = {
        {"oggenc", {"--vorbis"},
         {"oggenc -q 3 --resample 22050 -s 1 -o tempfile.ogg tempfile.wav",
          "oggenc -q 3 --resample 22050 -s 2 -o tempfile.ogg tempfile.wav",
          "oggenc -q 3 --resample 22050 --downmix -s 3 -o tempfile.ogg tempfile.wav"}},
        {"oggenc", {"--vorbis", "--silent", "-q", "-1", "-b", "8", "-B", "500"},
         {"oggenc -Q -q -1 --managed -m 8 -M 500 --resample 22050 -s 1 -o tempfile.ogg tempfile.wav",
          "oggenc -Q -q -1 --managed -m 8 -M 500 --resample 22050 -s 2 -o tempfile.ogg tempfile.wav",
          "oggenc -Q -q -1 --managed -m 8 -M 500 --resample 22050 --downmix -s 3 -o tempfile.ogg tempfile.wav"}},
        {"oggenc", {"--vorbis", "-q", "10.0", "-B", "96"},
         {"oggenc -q 10.0 --managed -M 96 --resample 22050 -s 1 -o tempfile.ogg tempfile.wav",
          "oggenc -q 10.0 --managed -M 96 --resample 22050 -s 2 -o tempfile.ogg tempfile.wav",
          "oggenc -q 10.0 --managed -M 96 --resample 22050 --downmix -s 3 -o tempfile.ogg tempfile.wav"}},
        {"flac", {"--flac"},
         {"flac -8 -o tempfile.fla tempfile.wav", "flac -8 -o tempfile.fla tempfile.wav",
          "flac -8 -o tempfile.fla tempfile.wav"}},
        {"flac", {"--flac", "-l", "0", "--silent"},
         {"flac --silent -0 -o tempfile.fla tempfile.wav", "flac --silent -0 -o tempfile.fla tempfile.wav",
          "flac --silent -0 -o tempfile.fla tempfile.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // Built anew for each row, because the stub takes the name of the program it replaces.
        StubEncoder stub(StubEncoder::Kind::WritesMarker, c.program);
        std::vector<std::string> args = c.options;
        args.push_back("voices.voc");
        testsupport::Run r = runVoxpack(args, {{"voices.voc", file}}, stub.options());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(encoderRuns(r), c.runs);
        // The FLAC output ends in fla, not flac, so the suffix cannot be taken from the program's
        // name.
        const std::string suffix = std::string(c.program) == "flac" ? "fla" : "ogg";
        EXPECT_TRUE(r.dir->exists("voices." + suffix));
        // Choosing another format must replace the MP3 output, not add to it.
        EXPECT_FALSE(r.dir->exists("voices.mp3"));
    }
}

}  // namespace
