// Any bytes as a Mac data file, extracted in a scratch folder that is emptied
// after each input. Standard output and error are closed by the runner
// (-close_fd_mask=3); the sanitizers report on libFuzzer's own descriptor.
//
//   <scratch>/          holds nothing but run/ and outside: a member that escaped
//     outside           run/ by a "../" name would turn up here
//     run/
//       input.data      the data file, named by a relative path as a user types it
//       link            a symbolic link to ../outside, which must not be followed
//       sub/            a folder, which must stay empty
//       <members>       what the extraction wrote
//
// After each input: the data file, the link and the file it points to are
// unchanged, sub/ is empty, nothing else is in the scratch folder, and every
// other entry of run/ is a member file holding the bytes of some record whose
// name lowers to the file's name (a "/" in it saved as ":").
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "macdata/extract.h"
#include "macdata/mac_data.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* dataName = "input.data";
constexpr const char* outsideText = "outside the current folder";

// Made on first use and removed with everything in it when the process exits.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "binsplit-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        fs::create_directory(dir / "run");
        std::ofstream(dir / "outside") << outsideText;
        fs::create_symlink("../outside", dir / "run" / "link");
        fs::create_directory(dir / "run" / "sub");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const fs::path& scratch() {
    static const Scratch made;
    return made.dir;
}

std::vector<std::uint8_t> contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether some record of the table, read the format's way and bounds-checked
// here on its own, names `fileName` once lowered (and "/" made ":") and holds
// exactly `content`.
bool someRecordHolds(std::span<const std::uint8_t> data, const std::string& fileName,
                     const std::vector<std::uint8_t>& content) {
    if (data.size() < macdata::headerSize) return false;
    const auto header = macdata::parseHeader(data.first<macdata::headerSize>());
    if (!macdata::liesWithin(header.recordsOffset, header.recordsLength, data.size())) return false;
    for (std::uint64_t pos = 0; pos + macdata::recordSize <= header.recordsLength; pos += macdata::recordSize) {
        auto record = macdata::parseRecord(
            data.subspan(header.recordsOffset + pos).first<macdata::recordSize>());
        if (!macdata::lowerName(record.name)) continue;
        std::string saved = record.name.data();
        std::replace(saved.begin(), saved.end(), '/', ':');
        if (saved != fileName) continue;
        if (!macdata::liesWithin(record.offset, record.length, data.size())) continue;
        auto bytes = data.subspan(record.offset, record.length);
        if (content.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), content.begin())) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& dir = scratch();
    const fs::path run = dir / "run";
    // Members are written to the current folder; libFuzzer's own paths may be
    // relative, so the folder is changed for this input only.
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(run.c_str()) != 0) std::abort();
    if (std::FILE* f = std::fopen(dataName, "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // Odd-sized inputs are copied through mapped windows of one page and a 7-byte
    // buffer, which split members into several pieces; the others as the program
    // copies them. A listing first, which must write nothing.
    macdata::ExtractSettings settings;
    settings.dataPath = dataName;
    settings.listOnly = true;
    const bool listed = macdata::extractDataFile(settings);
    for (const auto& entry : fs::directory_iterator(run)) {
        const auto name = entry.path().filename();
        if (name != dataName && name != "link" && name != "sub") std::abort();
    }
    settings.listOnly = false;
    if (size % 2 == 1) settings.copy = {.bufferSize = 7, .mapFrom = 3 * 4096, .mapWindow = 4096};
    const bool extracted = macdata::extractDataFile(settings);
    // The listing runs every check of the data file that the extraction does, so
    // an extraction cannot succeed where the listing failed.
    if (extracted && !listed) std::abort();

    const std::span<const std::uint8_t> input(data, size);
    if (contentOf(run / dataName) != std::vector<std::uint8_t>(input.begin(), input.end())) std::abort();
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename();
        if (name != "run" && name != "outside") std::abort();
    }
    const std::string outside(outsideText);
    if (contentOf(dir / "outside") != std::vector<std::uint8_t>(outside.begin(), outside.end())) std::abort();
    if (!fs::is_symlink(run / "link") || fs::read_symlink(run / "link") != "../outside") std::abort();
    if (!fs::is_directory(run / "sub") || !fs::is_empty(run / "sub")) std::abort();
    for (const auto& entry : fs::directory_iterator(run)) {
        const std::string name = entry.path().filename().string();
        if (name == dataName || name == "link" || name == "sub") continue;
        if (!entry.is_regular_file() || entry.is_symlink()) std::abort();
        if (!someRecordHolds(input, name, contentOf(entry.path()))) std::abort();
        fs::remove(entry.path());
    }
    if (fchdir(home) != 0) std::abort();
    close(home);
    return 0;
}
