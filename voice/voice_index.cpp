#include "voice/voice_index.h"

#include <cstring>
#include <filesystem>
#include <limits>

#include "voice/run_state.h"
#include "voice/settings.h"
#include "voice/sound_entry.h"

namespace voice {

namespace {

constexpr char macIndexName[] = "voices.idx";
constexpr char macPrefix[] = "simon2.";
constexpr std::size_t copyBlock = 2048;
// Offsets of a voice index are signed 32-bit numbers, those of the new index too:
// a new file past 2 GiB would make them wrap.
constexpr std::int64_t maxNewOffset = std::numeric_limits<std::int32_t>::max();

// A composed name: outputPrefix followed by "idx", "dat" or "mp3". Plain
// storage, as a stop may leave a frame that holds one (see runCatchingStops);
// the path checks keep it within maxNameLength.
struct OwnName {
    char text[maxNameLength + 1];
};

OwnName ownName(const char* suffix) {
    OwnName name;
    std::snprintf(name.text, sizeof name.text, "%s%s", run.outputPrefix.c_str(), suffix);
    return name;
}

[[noreturn]] void notValid() {
    std::puts("This does not seem to be a valid file");
    stopRun(-1);
}

void createTemporaries() {
    run.indexTemp = openOrStop(ownName("idx").text, "wb");
    run.dataTemp = openOrStop(ownName("dat").text, "wb");
}

// Entry k has no sound of its own when it equals the entry after it; the slot
// behind the last entry is zero, so a last entry of offset 0 is skipped too.
bool isDuplicate(InputLayout layout, std::int32_t k) {
    if (run.entryOffsets[k] != run.entryOffsets[k + 1]) return false;
    return layout == InputLayout::SingleFile || run.entryFileNumbers[k] == run.entryFileNumbers[k + 1];
}

// Macintosh layout: makes voiceInput the data file of entry k, keeping it open
// across entries of the same file.
void openDataFileOf(std::int32_t k) {
    const std::int32_t number = static_cast<std::int32_t>(run.entryFileNumbers[k]);
    if (number == run.openFileNumber) return;
    std::fclose(run.voiceInput);
    run.voiceInput = nullptr;
    run.openFileNumber = -1;
    char name[32];
    std::snprintf(name, sizeof name, "voices%d.dat", static_cast<int>(number));
    run.voiceInput = openOrStop(name, "rb");
    run.openFileNumber = number;
}

// New index: value 0 is 0, value 1 the end of the index, value k + 1 where the
// sound after entry k begins. Entry 0 is never converted; the last entry of
// the Macintosh layout only partners the duplicate test.
void conversionLoop(InputLayout layout) {
    const std::int32_t count = run.entryCount;
    writeLE32(run.indexTemp, 0);
    std::int64_t position = 4 * static_cast<std::int64_t>(count);
    writeLE32(run.indexTemp, static_cast<std::uint32_t>(position));
    for (std::int32_t k = 1; k < count; ++k) {
        if (!isDuplicate(layout, k)) {
            if (layout == InputLayout::Mac) openDataFileOf(k);
            position += convertEntry(run.voiceInput, run.entryOffsets[k], run.dataTemp);
            if (position > maxNewOffset) {
                std::printf("New file too large for its 32-bit index: %smp3\n", run.outputPrefix.c_str());
                stopRun(-1);
            }
        }
        if (k != count - 1) writeLE32(run.indexTemp, static_cast<std::uint32_t>(position));
    }
}

// Appends the whole of the file `name` to `out`.
void appendFile(std::FILE* out, const char* name) {
    std::FILE* in = openOrStop(name, "rb");
    std::uint8_t block[copyBlock];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, in);
        if (n == 0) break;
        std::fwrite(block, 1, n, out);
    }
    std::fclose(in);
}

bool isCurrentDirectory(const std::filesystem::path& dir) {
    if (dir.empty()) return true;
    std::error_code ec;
    return std::filesystem::equivalent(dir, ".", ec);
}

}  // namespace

std::uint16_t readBE16(std::FILE* in) {
    const std::uint32_t high = readByte(in);
    return static_cast<std::uint16_t>(high << 8 | readByte(in));
}

std::uint32_t readBE32(std::FILE* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | readByte(in);
    return value;
}

void writeLE32(std::FILE* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), out);
}

PathProblem inputPathProblem(const std::string& path) {
    if (path.size() < 3) return PathProblem::TooShort;
    if (path.size() > maxNameLength) return PathProblem::TooLong;
    const std::string tail = path.substr(path.size() - 3);
    if (tail == "idx" || tail == "dat" || tail == "mp3") return PathProblem::Clash;
    const std::filesystem::path newFile = path.substr(0, path.size() - 3) + "mp3";
    if (newFile.filename() == mp3TempName && isCurrentDirectory(newFile.parent_path())) return PathProblem::Clash;
    return PathProblem::None;
}

void convertSingleFile(const std::string& path) {
    switch (inputPathProblem(path)) {
    case PathProblem::None: break;
    case PathProblem::TooShort:
        std::printf("File name too short: %s\n", path.c_str());
        stopRun(-1);
    case PathProblem::TooLong:
        std::printf("File name too long: %s\n", path.c_str());
        stopRun(-1);
    case PathProblem::Clash:
        std::printf("File name clashes with the program's own files: %s\n", path.c_str());
        stopRun(-1);
    }
    run.outputPrefix = path.substr(0, path.size() - 3);
    run.voiceInput = openOrStop(path.c_str(), "rb");
    createTemporaries();

    // Single voice file: 32-bit offsets (least significant byte first) from
    // position 0, up to the first position 4k that begins a sound; k entries.
    long fileSize = 0;
    if (std::fseek(run.voiceInput, 0, SEEK_END) == 0) fileSize = std::ftell(run.voiceInput);
    std::int32_t k = 0;
    for (;; ++k) {
        const long position = 4L * k;
        // Reached the end without meeting a sound: the index has no end.
        if (position >= fileSize) notValid();
        std::fseek(run.voiceInput, position, SEEK_SET);
        readHeaderBytes(run.voiceInput, 8);
        if (std::memcmp(run.headerBuffer, "Creative", 8) == 0 || std::memcmp(run.headerBuffer, "RIFF", 4) == 0) break;
        // Slot k must stay free as the zero partner of the last entry.
        if (k == maxEntries) notValid();
        std::fseek(run.voiceInput, position, SEEK_SET);
        run.entryOffsets[k] = static_cast<std::int32_t>(readLE32(run.voiceInput));
    }
    run.entryCount = k;
    if (run.entryCount == 0) notValid();
    conversionLoop(InputLayout::SingleFile);
}

void convertMacFiles() {
    run.outputPrefix = macPrefix;
    run.voiceInput = openOrStop(macIndexName, "rb");
    run.openFileNumber = -1;
    createTemporaries();

    // "voices.idx": 6-byte records, data file number (16-bit) then offset (32-bit),
    // both most significant byte first; a partial record at the end is ignored.
    long fileSize = 0;
    if (std::fseek(run.voiceInput, 0, SEEK_END) == 0) fileSize = std::ftell(run.voiceInput);
    std::fseek(run.voiceInput, 0, SEEK_SET);
    const long records = fileSize / 6;
    if (records == 0 || records > maxEntries) notValid();
    run.entryCount = static_cast<std::int32_t>(records);
    // Records are numbered from 1; slot 0 stays zero.
    for (std::int32_t n = 1; n <= run.entryCount; ++n) {
        run.entryFileNumbers[n] = readBE16(run.voiceInput);
        run.entryOffsets[n] = static_cast<std::int32_t>(readBE32(run.voiceInput));
    }
    conversionLoop(InputLayout::Mac);
}

void assembleOutput() {
    // The new file is put together under the temporary index's name (the index,
    // then the data behind it) and takes its own name in one rename once it is
    // complete and closed. A run that fails or is cut short before that leaves
    // an older "%smp3" as it was, never a truncated one.
    const OwnName indexName = ownName("idx");
    const OwnName dataName = ownName("dat");
    const OwnName newName = ownName("mp3");
    closeWritten(run.dataTemp, dataName.text);
    if (run.voiceInput != nullptr) std::fclose(run.voiceInput);
    run.voiceInput = nullptr;

    appendFile(run.indexTemp, dataName.text);
    closeWritten(run.indexTemp, indexName.text);
    if (std::rename(indexName.text, newName.text) != 0) {
        std::printf("Cannot open file: %s\n", newName.text);
        stopRun(-1);
    }

    // Whichever of these is not there is no error.
    std::remove(dataName.text);
    std::remove(rawTempName);
    std::remove(mp3TempName);
    std::remove(wavTempName);
    stopRun(0);
}

}  // namespace voice
