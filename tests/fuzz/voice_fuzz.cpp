// Any bytes as the voice files of one voxpack run, in either layout, converted in
// a scratch folder that is emptied after each input. The encoder is an
// in-process stand-in, and a stop comes back here through runCatchingStops, so
// no process is started and the run state is reset for every input. Standard
// output goes nowhere under the runner's -close_fd_mask=3.
//
// Input: [ settings byte ][ files ]
//   settings bit 0     the Macintosh layout; clear: a single voice file "voices.voc"
//            bit 1     Macintosh layout: two data files
//            bit 2     --abr (MP3 only)   bit 3  --silent
//            bits 4-5  the encoder: 0 fails (status 1) and leaves no encoded file,
//                      1 writes an empty one, 2 the first bytes (at most 64) of its
//                      input file, 3 ends well and writes nothing
//            bits 6-7  the format: 1 --vorbis, 2 --flac, else MP3
//   single voice file: the files are "voices.voc"
//   Macintosh layout:  [ n, 16-bit LE ][ "voices.idx": n bytes ]
//                      with two data files: [ m, 16-bit LE ][ "voices1.dat": m bytes ]["voices2.dat"]
//                      with one: [ "voices1.dat" ]
//                      n and m are cut to what is left.
//
// Checked after every input: a run ends in a stop of status 0 or -1; status 0
// leaves a new file whose index is sound and whose data is exactly what the
// encoder wrote; status -1 leaves no new file and none of the run's own files;
// only the inputs and the program's own names are in the folder, all plain
// files (the folder's lock is gone); no stream stays open across inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "voice/encoder.h"
#include "voice/run_state.h"
#include "voice/settings.h"
#include "voice/voice_index.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "voxpack-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::filesystem::path made = pattern;
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return made;
    }();
    return dir;
}

void writeFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

Bytes readFile(const char* name) {
    Bytes bytes;
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) std::abort();
    std::uint8_t block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return bytes;
}

// The stand-in encoder: takes the input and output of the command line (the
// last two words for lame, "-o OUTPUT INPUT" for the others) and writes the
// output as the settings byte says.
int encoderMode = 0;
voice::EncoderFormat format = voice::EncoderFormat::Mp3;
std::size_t encodedTotal = 0;  // all bytes it wrote this input

int stubEncoder(const std::vector<std::string>& words) {
    if (words.size() < 3 || words[0] != voice::encoderProgram(format)) std::abort();
    const bool mp3 = format == voice::EncoderFormat::Mp3;
    const std::string& input = words.back();
    const std::string& output = words[words.size() - 2];
    if (!mp3 && words[words.size() - 3] != "-o") std::abort();
    const std::string& in = mp3 ? output : input;
    const std::string& out = mp3 ? input : output;
    if (out != voice::encodedTempName(format) || (in != voice::rawTempName && in != voice::wavTempName)) std::abort();
    if (!mp3 && in != voice::wavTempName) std::abort();  // the other encoders read WAVE only
    if (encoderMode == 0 || encoderMode == 3) return encoderMode == 0 ? 1 : 0;
    Bytes encoded;
    if (encoderMode == 2) {
        encoded = readFile(in.c_str());
        if (encoded.size() > 64) encoded.resize(64);
    }
    writeFile(out.c_str(), encoded.data(), encoded.size());
    encodedTotal += encoded.size();
    return 0;
}

std::uint32_t le32At(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A finished new file: `entries` index values (two when there is one entry), 0,
// then the end of the index, then never falling and never past the end, and the
// encoder's output behind them, byte for byte in size.
void checkNewFile(const char* name, std::int32_t entries) {
    const Bytes file = readFile(name);
    const std::size_t values = entries == 1 ? 2 : static_cast<std::size_t>(entries);
    if (entries < 1 || file.size() < 4 * values) std::abort();
    if (file.size() - 4 * values != encodedTotal) std::abort();
    if (le32At(file, 0) != 0 || le32At(file, 4) != 4u * static_cast<std::uint32_t>(entries)) std::abort();
    for (std::size_t k = 2; k < values; ++k) {
        const std::uint32_t v = le32At(file, 4 * k);
        if (v < le32At(file, 4 * (k - 1)) || v > file.size()) std::abort();
    }
}

bool isOwnName(const std::string& name) {
    static const char* const names[] = {
        "voices.voc", "voices.idx", "voices1.dat", "voices2.dat",  // inputs
        "voices.dat", "voices.mp3", "simon2.idx",  "simon2.dat",  "simon2.mp3",
        "voices.ogg", "voices.fla", "simon2.ogg", "simon2.fla",
        "tempfile.raw", "tempfile.wav", "tempfile.mp3", "tempfile.ogg", "tempfile.fla",
    };
    for (const char* n : names) {
        if (name == n) return true;
    }
    return false;
}

bool macLayout = false;
const std::string singlePath = "voices.voc";

void wholeRun() {
    if (macLayout) {
        voice::convertMacFiles();
    } else {
        voice::convertSingleFile(singlePath);
    }
    voice::assembleOutput();
}

// Taken before and after each input: a stream left open by the run would push it up.
int lowestFreeDescriptor() {
    const int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) std::abort();
    close(fd);
    return fd;
}

// The work of a run grows with entries times entry length, as every entry may
// run to the end of its file; the program bounds only the entries (32767).
// Larger inputs show nothing that smaller ones cannot, at far lower speed.
constexpr std::size_t maxInput = 16 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > maxInput) return 0;
    const int freeDescriptor = lowestFreeDescriptor();
    const auto& dir = scratch();
    // Every file goes to the current folder; libFuzzer's own paths may be
    // relative, so the folder is changed for this input only.
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(dir.c_str()) != 0) std::abort();

    const std::uint8_t settings = data[0];
    macLayout = (settings & 1) != 0;
    encoderMode = (settings >> 4) & 3;
    const int formatBits = (settings >> 6) & 3;
    format = formatBits == 1 ? voice::EncoderFormat::Vorbis
             : formatBits == 2 ? voice::EncoderFormat::Flac
                               : voice::EncoderFormat::Mp3;
    encodedTotal = 0;
    const std::uint8_t* rest = data + 1;
    std::size_t left = size - 1;
    // Takes a 16-bit little-endian length and that many bytes (cut to what is left).
    auto take = [&](const char* name) {
        std::size_t n = 0;
        if (left >= 2) {
            n = static_cast<std::size_t>(rest[0] | rest[1] << 8);
            rest += 2;
            left -= 2;
        }
        if (n > left) n = left;
        writeFile(name, rest, n);
        rest += n;
        left -= n;
    };
    if (macLayout) {
        take("voices.idx");
        if ((settings & 2) != 0) {
            take("voices1.dat");
            writeFile("voices2.dat", rest, left);
        } else {
            writeFile("voices1.dat", rest, left);
        }
    } else {
        writeFile("voices.voc", rest, left);
    }

    voice::resetRunState();
    voice::encoderStandIn = stubEncoder;
    std::vector<const char*> arguments = {"voxpack"};
    if (format == voice::EncoderFormat::Vorbis) arguments.push_back("--vorbis");
    if (format == voice::EncoderFormat::Flac) arguments.push_back("--flac");
    if ((settings & 4) != 0 && format == voice::EncoderFormat::Mp3) arguments.push_back("--abr");
    if ((settings & 8) != 0) arguments.push_back("--silent");
    arguments.push_back(macLayout ? "mac" : singlePath.c_str());
    const voice::ParsedCommandLine commandLine = voice::parseCommandLine(arguments, voice::run.settings);
    if ((commandLine.layout == voice::InputLayout::Mac) != macLayout) std::abort();

    const std::optional<int> status = voice::runCatchingStops(wholeRun);
    const std::int32_t entries = voice::run.entryCount;
    voice::resetRunState();

    const std::string newName = std::string(macLayout ? "simon2." : "voices.") + voice::newFileSuffix(format);
    if (!status) std::abort();  // assembleOutput never returns
    if (*status == 0) {
        checkNewFile(newName.c_str(), entries);
    } else if (*status != -1 || std::filesystem::exists(newName)) {
        std::abort();
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !isOwnName(name)) std::abort();
        // A stopped run takes its own files away: only the inputs stay.
        const bool input = macLayout ? name == "voices.idx" || name == "voices1.dat" || name == "voices2.dat"
                                     : name == "voices.voc";
        if (*status != 0 && !input) std::abort();
        std::filesystem::remove(entry.path());
    }
    if (fchdir(home) != 0) std::abort();
    close(home);
    if (lowestFreeDescriptor() != freeDescriptor) std::abort();
    return 0;
}
