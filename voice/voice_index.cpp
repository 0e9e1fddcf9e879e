#include "voice/voice_index.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/interrupt.h"
#include "voice/encoder.h"
#include "voice/job_slots.h"
#include "voice/own_files.h"
#include "voice/run_state.h"
#include "voice/settings.h"
#include "voice/sound_entry.h"

namespace voice {

namespace {

constexpr char macIndexName[] = "voices.idx";
constexpr char macPrefix[] = "simon2.";
// The temporary index and data are copied into the new file in blocks this
// large: a few calls for a file of many sounds, not one pair per 2 KiB.
constexpr std::size_t copyBlock = 64 * 1024;
// The data temporary gathers every encoded sound; a large buffer writes it out in
// a few calls rather than one per 4 KiB of each sound. One run at a time uses it.
char dataBuffer[64 * 1024];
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

// A name for "voices%d.dat".
struct DataFileName {
    char text[32];
};

DataFileName dataFileName(std::uint32_t number) {
    DataFileName name;
    std::snprintf(name.text, sizeof name.text, "voices%d.dat", static_cast<int>(number));
    return name;
}

[[noreturn]] void notValid() {
    std::puts("This does not seem to be a valid file");
    stopRun(-1);
}

// Opens an input of the run, or stops: it must be there and be a regular file.
std::FILE* openInputOrStop(const char* name) {
    std::FILE* file = nullptr;
    switch (openInput(name, file, run.input)) {
    case InputOpen::Opened: break;
    case InputOpen::CannotOpen: {
        const int cause = errno;
        std::printf("Cannot open file: %s\n", name);
        printCause(name, cause);
        stopRun(-1);
    }
    case InputOpen::NotRegular:
        std::printf("Not a regular file: %s\n", name);
        stopRun(-1);
    }
    return file;
}

// Stops, having made nothing, when `input` (whose identity is `identity`) is
// also one of the names the run writes or removes, reached as that name or
// through a link there: writing or removing that name would lose the input.
void refuseOwnNames(const char* input, const FileIdentity& identity) {
    for (const std::string& name : run.ownNames) {
        if (reachesFile(name.c_str(), identity)) {
            std::printf("Input file is also %s: %s\n", name.c_str(), input);
            stopRun(-1);
        }
    }
}

// The folder part of a name: "" for the current folder, else up to and with
// its last "/".
std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Takes the lock `name` into `lock`, or stops. Interrupts are held back from
// taking it until it is registered, so an interrupt removes the lock file only
// of a run that holds it, never that of another run.
void takeLockOrStop(HeldLock& lock) {
    const char* const name = lock.name.c_str();
    LockResult result = LockResult::Failed;
    int cause = 0;
    {
        common::BlockInterrupts held;
        result = takeLock(name, lock.fd);
        cause = errno;
        if (result == LockResult::Taken) lock.cleanup = common::addCleanup(AT_FDCWD, name);
    }
    switch (result) {
    case LockResult::Taken: return;
    case LockResult::Busy:
        std::printf("Folder in use by another voxpack run: %s\n", name);
        stopRun(-1);
    case LockResult::Failed:
        std::printf("Cannot lock folder: %s: %s\n", name, std::strerror(cause));
        stopRun(-1);
    }
}

// Names the locks a run takes: that of the run's folder and, when the index and
// data go beside the input in another folder, that one's too.
void nameLocks() {
    run.locks[0].name = run.baseFolder + lockName;
    const std::string prefixFolder = folderOf(run.outputPrefix);
    if (!run.ownPlace && !prefixFolder.empty() && !sameFile(prefixFolder.c_str(), ".")) {
        run.locks[1].name = prefixFolder + lockName;
    }
}

// The names live in the run state, as a stop leaves this frame without
// running destructors.
void lockFoldersOrStop() {
    for (HeldLock& lock : run.locks) {
        if (!lock.name.empty()) takeLockOrStop(lock);
    }
}

// Settles the names of the run from the prefix of the input's own files (with
// no "-o FILE"): the new file, the run's folder and every name the run writes
// or removes, for the alias checks.
void settleNames(const std::string& inputPrefix) {
    const char* const suffix = newFileSuffix(run.settings.format);
    if (run.outputPath.empty()) {
        run.outputPrefix = inputPrefix;
        run.newName = inputPrefix + suffix;
        run.baseFolder.clear();
    } else {
        run.outputPrefix = run.outputPath.substr(0, run.outputPath.size() - 3);
        run.newName = run.outputPath;
        run.baseFolder = folderOf(run.outputPath);
        run.ownPlace = true;
    }
    nameLocks();
    run.ownNames.clear();
    for (const HeldLock& lock : run.locks) {
        if (!lock.name.empty()) run.ownNames.push_back(lock.name);
    }
    for (const char* own : {"idx", "dat"}) run.ownNames.push_back(run.outputPrefix + own);
    run.ownNames.push_back(run.newName);
    // With work folders the fixed names of the run's folder are not the run's.
    if (run.jobs == 1) {
        for (const char* fixed : {rawTempName, wavTempName, encodedTempName(run.settings.format)}) {
            run.ownNames.push_back(run.baseFolder + fixed);
        }
    }
}

// Stops unless `path` can name the run's files (see PathProblem).
void checkPathOrStop(const std::string& path, PathProblem problem) {
    switch (problem) {
    case PathProblem::None: return;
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
}

// Before the first sound: the new file must be one this run can write, and it
// is started now (unnamed, in its folder), so a folder at its name or a folder
// that takes no new file stops the run before any encoding.
void startNewFileOrStop() {
    const char* const newName = run.newName.c_str();
    struct stat info;
    int cause = 0;
    if (lstat(newName, &info) == 0 && S_ISDIR(info.st_mode)) {
        cause = EISDIR;
    } else if (!newFileWriter.open(AT_FDCWD, newName)) {
        cause = errno;
    }
    if (cause != 0) {
        std::printf("Cannot open file: %s\n", newName);
        printCause(newName, cause);
        stopRun(-1);
    }
}

void createTemporaries() {
    run.indexTemp = createOrStop(ownName("idx").text, run.indexMade);
    run.dataTemp = createOrStop(ownName("dat").text, run.dataMade);
    std::setvbuf(run.dataTemp, dataBuffer, _IOFBF, sizeof dataBuffer);
}

// Entry k has no sound of its own when it equals the entry after it; the slot
// behind the last entry is zero, so a last entry of offset 0 is skipped too.
bool isDuplicate(InputLayout layout, std::int32_t k) {
    if (run.entryOffsets[k] != run.entryOffsets[k + 1]) return false;
    return layout == InputLayout::SingleFile || run.entryFileNumbers[k] == run.entryFileNumbers[k + 1];
}

// Macintosh layout: makes voiceInput the data file of entry k, keeping it open
// across entries of the same file. False, with the message in the entry's
// text, when it cannot be opened.
bool openDataFileOf(std::int32_t k) {
    const std::int32_t number = static_cast<std::int32_t>(run.entryFileNumbers[k]);
    if (number == run.openFileNumber) return true;
    std::fclose(run.voiceInput);
    run.voiceInput = nullptr;
    run.openFileNumber = -1;
    const DataFileName name = dataFileName(run.entryFileNumbers[k]);
    FileIdentity identity;
    switch (openInput(name.text, run.voiceInput, identity)) {
    case InputOpen::Opened: break;
    case InputOpen::CannotOpen:
        entryCause(name.text, errno);
        entryLine("Cannot open file: %s\n", name.text);
        return false;
    case InputOpen::NotRegular: entryLine("Not a regular file: %s\n", name.text); return false;
    }
    run.openFileNumber = number;
    return true;
}

[[noreturn]] void encoderFailed(std::int32_t entry, const EncoderEnd& end) {
    const int k = static_cast<int>(entry);
    const char* const program = encoderProgram(run.settings.format);
    switch (end.kind) {
    case EncoderEnd::Kind::Exited:
        std::printf("Encoder failed on entry %d: %s exited with status %d\n", k, program, end.code);
        break;
    case EncoderEnd::Kind::Killed:
        std::printf("Encoder failed on entry %d: %s was killed by signal %d\n", k, program, end.code);
        break;
    case EncoderEnd::Kind::NotFound:
        std::printf("Encoder failed on entry %d: %s not found on the search path\n", k, program);
        break;
    case EncoderEnd::Kind::NoFolder:
        std::printf("Encoder failed on entry %d: %s could not be started in its folder: %s\n", k, program,
                    std::strerror(end.code));
        break;
    case EncoderEnd::Kind::CannotStart:
        std::printf("Encoder failed on entry %d: %s could not be started: %s\n", k, program, std::strerror(end.code));
        break;
    }
    stopRun(-1);
}

// Takes the oldest pending entry: waits for its encoder, shows what it printed,
// appends its sound and writes the index value that follows it.
void retireOldest() {
    const PendingEntry entry = run.pending.front();
    run.pending.pop_front();
    if (entry.slot >= 0) {
        JobSlot& slot = run.slots[static_cast<std::size_t>(entry.slot)];
        const EncoderEnd end = finishSlot(slot, run.settings.lameSilent);
        if (!end.succeeded()) encoderFailed(entry.entry, end);
        const std::int64_t size = appendEncoded(slot, run.dataTemp);
        if (size < 0) {
            const int cause = errno;
            const char* const encoded = encodedTempName(run.settings.format);
            std::printf("Cannot open file: %s\n", encoded);
            printCause(encoded, cause);
            stopRun(-1);
        }
        slot.busy = false;
        ++run.converted;
        run.position += size;
        if (run.position > maxNewOffset) {
            std::printf("New file too large for its 32-bit index: %s\n", run.newName.c_str());
            stopRun(-1);
        }
    }
    if (entry.entry != run.entryCount - 1) writeLE32(run.indexTemp, static_cast<std::uint32_t>(run.position));
}

// An entry cannot be converted: the entries before it are finished first, as
// they would have been one at a time, and then its lines and message are shown.
[[noreturn]] void stopAfterEarlierEntries() {
    run.stopText = std::move(run.entryText);
    run.entryText.clear();
    run.stopCause = std::move(run.entryCauseText);
    run.entryCauseText.clear();
    while (!run.pending.empty()) retireOldest();
    clearProgress();
    printText(run.stopText);
    std::fputs(run.stopCause.c_str(), stderr);
    stopRun(-1);
}

// New index: value 0 is 0, value 1 the end of the index, value k + 1 where the
// sound after entry k begins. Entry 0 is never converted; the last entry of
// the Macintosh layout only partners the duplicate test.
//
// Up to one encoder per slot runs at once; entries are retired strictly in
// entry order, so the console, the index and the data come out as they would
// one entry at a time.
void conversionLoop(InputLayout layout) {
    const std::int32_t count = run.entryCount;
    writeLE32(run.indexTemp, 0);
    run.position = 4 * static_cast<std::int64_t>(count);
    writeLE32(run.indexTemp, static_cast<std::uint32_t>(run.position));
    for (std::int32_t k = 1; k < count; ++k) {
        if (isDuplicate(layout, k)) {
            run.pending.push_back({k, -1});
        } else {
            JobSlot* slot = freeSlot(run.slots);  // there is one: the retiring below keeps one free
            const DataFileName data = dataFileName(run.entryFileNumbers[k]);
            showProgress(k, count - 1, layout == InputLayout::Mac ? data.text : nullptr);
            if (layout == InputLayout::Mac && !openDataFileOf(k)) stopAfterEarlierEntries();
            slot->entry = k;
            if (!prepareEntry(run.voiceInput, run.entryOffsets[k], *slot, run.commandLine)) stopAfterEarlierEntries();
            startInSlot(*slot, k, run.entryText, run.commandLine);
            run.pending.push_back({k, static_cast<int>(slot - run.slots.data())});
        }
        while (!run.pending.empty() && (run.pending.front().slot < 0 || busySlots(run.slots) == run.slots.size())) {
            retireOldest();
        }
    }
    while (!run.pending.empty()) retireOldest();
    clearProgress();
}

// Appends the whole of the temporary `file`, which this run wrote, to the new
// file, read back through its own descriptor: another process may have put a
// different file at its name meanwhile. False when it cannot be read (errno set)
// or the new file cannot be written (errno set, `readFailed` false).
bool appendTemporary(std::FILE* file, bool& readFailed) {
    const int fd = fileno(file);
    std::uint8_t block[copyBlock];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            readFailed = true;
            return false;
        }
        if (n == 0) return true;
        if (!newFileWriter.write({block, static_cast<std::size_t>(n)})) return false;
        at += n;
    }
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

namespace {

// Whether `newFile`, in the folder where the fixed temporaries go (`inBase`),
// is one of them.
bool isFixedTemporary(const std::filesystem::path& newFile, EncoderFormat format, bool inBase) {
    const std::string name = newFile.filename().string();
    const bool fixed = name == rawTempName || name == wavTempName || name == encodedTempName(format);
    return fixed && inBase;
}

}  // namespace

PathProblem inputPathProblem(const std::string& path, EncoderFormat format) {
    if (path.size() < 3) return PathProblem::TooShort;
    if (path.size() > maxNameLength) return PathProblem::TooLong;
    const std::string tail = path.substr(path.size() - 3);
    if (tail == "idx" || tail == "dat" || tail == newFileSuffix(format)) return PathProblem::Clash;
    const std::filesystem::path newFile = path.substr(0, path.size() - 3) + newFileSuffix(format);
    if (isFixedTemporary(newFile, format, isCurrentDirectory(newFile.parent_path()))) return PathProblem::Clash;
    return PathProblem::None;
}

PathProblem outputPathProblem(const std::string& path, EncoderFormat format) {
    if (path.size() < 3) return PathProblem::TooShort;
    if (path.size() > maxNameLength) return PathProblem::TooLong;
    const std::string tail = path.substr(path.size() - 3);
    // The new file would be its own index or data; the fixed temporaries go
    // into its folder, so it may not be named like one of them either.
    if (tail == "idx" || tail == "dat" || path.back() == '/') return PathProblem::Clash;
    if (isFixedTemporary(path, format, true)) return PathProblem::Clash;
    return PathProblem::None;
}

void convertSingleFile(const std::string& path) {
    if (run.outputPath.empty()) {
        checkPathOrStop(path, inputPathProblem(path, run.settings.format));
        settleNames(path.substr(0, path.size() - 3));
    } else {
        checkPathOrStop(run.outputPath, outputPathProblem(run.outputPath, run.settings.format));
        settleNames({});
    }
    run.voiceInput = openInputOrStop(path.c_str());
    refuseOwnNames(path.c_str(), run.input);
    lockFoldersOrStop();
    startNewFileOrStop();
    setUpSlots(run.slots, run.jobs, run.baseFolder);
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

// Before anything is made: every data file the conversion will read must be a
// regular file (or missing, which the conversion reports when it gets there),
// and none may be one of the run's own files.
void checkDataFiles() {
    static bool checked[65536];
    std::fill(std::begin(checked), std::end(checked), false);
    for (std::int32_t k = 1; k < run.entryCount; ++k) {
        const std::uint32_t number = run.entryFileNumbers[k];
        if (checked[number] || isDuplicate(InputLayout::Mac, k)) continue;
        checked[number] = true;
        const DataFileName name = dataFileName(number);
        if (!isRegularOrMissing(name.text)) {
            std::printf("Not a regular file: %s\n", name.text);
            stopRun(-1);
        }
        FileIdentity identity;
        if (identityOf(name.text, identity)) refuseOwnNames(name.text, identity);
    }
}

void convertMacFiles() {
    if (!run.outputPath.empty()) checkPathOrStop(run.outputPath, outputPathProblem(run.outputPath, run.settings.format));
    settleNames(macPrefix);
    run.voiceInput = openInputOrStop(macIndexName);
    run.openFileNumber = -1;
    refuseOwnNames(macIndexName, run.input);

    // "voices.idx": 6-byte records, data file number (16-bit) then offset (32-bit),
    // both most significant byte first; a partial record at the end is ignored.
    long fileSize = 0;
    if (std::fseek(run.voiceInput, 0, SEEK_END) == 0) fileSize = std::ftell(run.voiceInput);
    std::fseek(run.voiceInput, 0, SEEK_SET);
    const long records = fileSize / 6;
    const bool usable = records > 0 && records <= maxEntries;
    if (usable) {
        run.entryCount = static_cast<std::int32_t>(records);
        // Records are numbered from 1; slot 0 stays zero.
        for (std::int32_t n = 1; n <= run.entryCount; ++n) {
            run.entryFileNumbers[n] = readBE16(run.voiceInput);
            run.entryOffsets[n] = static_cast<std::int32_t>(readBE32(run.voiceInput));
        }
        checkDataFiles();
    }
    lockFoldersOrStop();
    if (usable) startNewFileOrStop();
    setUpSlots(run.slots, run.jobs, run.baseFolder);
    createTemporaries();
    if (!usable) notValid();
    conversionLoop(InputLayout::Mac);
}

void assembleOutput() {
    // The new file was started apart from its name before the first sound; it
    // gets the index, then the data behind it, and takes the name only once it
    // is complete. A run that fails or is cut short before that leaves an older
    // new file as it was, never a truncated one, and a link at the name is
    // replaced, not written through.
    const OwnName indexName = ownName("idx");
    const OwnName dataName = ownName("dat");
    const char* const newName = run.newName.c_str();
    flushWritten(run.dataTemp, dataName.text);
    flushWritten(run.indexTemp, indexName.text);
    if (run.voiceInput != nullptr) std::fclose(run.voiceInput);
    run.voiceInput = nullptr;
    // Standard output that took no lines fails the run before the new file takes its name.
    flushStdout();
    if (run.stdoutError != 0) stopRun(-1);

    for (const auto& [file, name] : {std::pair{run.indexTemp, indexName.text}, std::pair{run.dataTemp, dataName.text}}) {
        bool readFailed = false;
        if (!appendTemporary(file, readFailed)) {
            const int cause = errno;
            const char* failed = readFailed ? name : newName;
            std::printf("Cannot write file: %s\n", newName);
            printCause(failed, cause);
            stopRun(-1);
        }
    }
    if (!newFileWriter.commit()) {
        const int cause = errno;
        std::printf("Cannot open file: %s\n", newName);
        printCause(newName, cause);
        stopRun(-1);
    }
    for (std::FILE** stream : {&run.indexTemp, &run.dataTemp}) {
        std::fclose(*stream);
        *stream = nullptr;
    }

    // Whichever of these is not there is no error. With work folders the fixed
    // names of the run's folder were never this run's.
    std::remove(dataName.text);
    std::remove(indexName.text);
    if (run.jobs == 1) {
        for (const char* fixed : {rawTempName, encodedTempName(run.settings.format), wavTempName}) {
            std::remove((run.baseFolder + fixed).c_str());
        }
    }
    for (MadeFile* made : {&run.indexMade, &run.dataMade, &run.rawMade, &run.wavMade, &run.mp3Made}) {
        common::dropCleanup(made->cleanup);
        *made = MadeFile{};
    }
    if (run.progress) {
        // For the person at the terminal: what the run made, in one line.
        const double seconds = static_cast<double>(monotonicMilliseconds() - run.startedAt) / 1000.0;
        std::fprintf(stderr, "voxpack: %s written: %d sounds, %lld bytes, %.1f s\n", newName,
                     static_cast<int>(run.converted), static_cast<long long>(run.position), seconds);
    }
    stopRun(0);
}

}  // namespace voice
