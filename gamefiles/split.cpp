#include "gamefiles/split.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/interrupt.h"
#include "decompiler/decompile.h"
#include "gamefiles/blocks.h"
#include "gamefiles/game_version.h"
#include "gamefiles/index_file.h"
#include "gamefiles/output_tree.h"
#include "gamefiles/walker.h"

namespace gamefiles {
namespace {

// Reads a whole regular file. Anything else (a FIFO, a device) could hand out bytes
// without end, so memory stays bounded by the file's size only for a regular file.
enum class Load { Read, Missing, NotRegular, Failed };
Load loadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Load::Missing : Load::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return Load::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Load::NotRegular;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {  // a file that shrinks meanwhile ends where it ends
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return Load::Failed;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    ::close(fd);
    return Load::Read;
}

const char* kindName(ScriptKind kind) {
    switch (kind) {
        case ScriptKind::Global: return "global";
        case ScriptKind::Local: return "local";
        case ScriptKind::Entry: return "entry";
        case ScriptKind::Exit: return "exit";
        case ScriptKind::Verbs: return "verbs";
    }
    return "?";
}

// What the decompiler prints for one script, gathered in memory: its loop flushes after
// every statement, which on a file would be one write per line. The buffer is kept from
// script to script, so it grows only to the longest output.
struct Decoded {
    int status = 0;
    std::vector<std::uint8_t> text;
};
bool decode(Bytes script, const decompiler::DecoderOptions& options, Decoded& decoded) {
    decoded.text.clear();
    cookie_io_functions_t append{};
    append.write = [](void* cookie, const char* bytes, std::size_t size) -> ssize_t {
        auto& text = *static_cast<std::vector<std::uint8_t>*>(cookie);
        text.insert(text.end(), bytes, bytes + size);
        return static_cast<ssize_t>(size);
    };
    std::FILE* out = ::fopencookie(&decoded.text, "w", append);
    if (out == nullptr) return false;
    // A large buffer: the decoder flushes after each statement in any case.
    std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
    decoded.status = decompiler::decompileScript(script, options, out);
    return std::fclose(out) == 0;
}

class SplitRun final : public WalkVisitor {
public:
    SplitRun(const SplitCommand& command, OutputTree& tree, const VersionChoice& version)
        : command_(command), tree_(tree), version_(version) {
        progress_ = ::isatty(STDERR_FILENO) == 1;
        // Names at the top of OUTDIR that no room folder can take.
        topNames_.take("global");
        topNames_.take("scripts.tsv");
    }
    ~SplitRun() override { closeFolders(); }

    bool start();
    int finish(bool walked);

    void room(std::size_t ordinal, std::size_t total) override {
        // A file of many tiny rooms must not spend its time writing to the terminal:
        // about a thousand updates at most.
        if (!progress_ || (total > 1000 && ordinal % (total / 1000) != 0 && ordinal != total)) return;
        const int length = std::fprintf(stderr, "\rroom %zu of %zu", ordinal, total);
        if (length > progressLength_) progressLength_ = length;
    }
    bool script(const FoundScript& found) override;
    void warning(const Warning& w) override;
    void noRoomOffsets() override {
        clearProgress();
        std::fprintf(stderr, "scriptsplit: %s: no LOFF block; rooms are numbered by their order, from 1\n",
                     command_.dataFile.c_str());
    }

    void clearProgress() {
        if (progressLength_ == 0) return;
        std::fprintf(stderr, "\r%*s\r", progressLength_, "");
        progressLength_ = 0;
    }

private:
    // A script cut out and written as .scr, waiting to be decoded.
    struct Pending {
        Bytes bytes;
        std::string folder;  // in OUTDIR: "global" or the room's folder
        std::string name;    // without .scr or .txt
        ScriptKind kind;
        unsigned room;
        std::optional<unsigned> number;
        std::size_t offset;
        std::size_t size;
    };
    // How one decode ended, in memory that the decoding processes share with this one.
    struct Outcome {
        enum : int { NotDone, Written, CannotDecode, CannotWrite };
        int state;
        int status;
        int error;
    };
    bool decodeAll();
    static void decodeShare(const std::vector<Pending>& pending, Outcome* outcomes, int tree,
                            const decompiler::DecoderOptions& options, std::size_t first, std::size_t step);
    bool folderFor(const FoundScript& found, int& fd, std::string& folder, NameTable*& names);
    bool writeOne(int fd, const std::string& folder, const std::string& name, Bytes bytes);
    void closeFolders();

    const SplitCommand& command_;
    OutputTree& tree_;
    VersionChoice version_;
    bool progress_ = false;
    int progressLength_ = 0;

    std::FILE* tsv_ = nullptr;
    int tsvCleanup_ = -1;

    NameTable topNames_;
    int globalFd_ = -1;
    NameTable globalNames_;
    std::size_t roomOrdinal_ = 0;  // whose folder roomFd_ is; 0: none open
    int roomFd_ = -1;
    std::string roomFolder_;
    NameTable roomNames_;

    std::vector<Pending> pending_;
    std::size_t written_[5] = {};
    std::size_t decodedOk_ = 0;
    std::size_t warnings_ = 0;
    bool failed_ = false;
};

bool SplitRun::start() {
    const int fd = ::openat(tree_.fd(), "scripts.tsv", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        tsvCleanup_ = common::addCleanup(tree_.fd(), "scripts.tsv");
        tsv_ = ::fdopen(fd, "w");
        if (tsv_ == nullptr) ::close(fd);
    }
    if (tsv_ == nullptr) {
        std::fprintf(stderr, "scriptsplit: cannot create %s/scripts.tsv: %s\n", command_.outDir.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::fputs("kind\troom\tnumber\toffset\tsize\tstatus\tpath\n", tsv_);
    return true;
}

void SplitRun::closeFolders() {
    if (roomFd_ >= 0) ::close(roomFd_);
    if (globalFd_ >= 0) ::close(globalFd_);
    roomFd_ = globalFd_ = -1;
}

bool SplitRun::folderFor(const FoundScript& found, int& fd, std::string& folder, NameTable*& names) {
    if (found.kind == ScriptKind::Global) {
        if (globalFd_ < 0) {
            globalFd_ = OutputTree::makeFolder(tree_.fd(), "global");
            if (globalFd_ < 0) {
                clearProgress();
                std::fprintf(stderr, "scriptsplit: cannot create %s/global: %s\n", command_.outDir.c_str(),
                             std::strerror(errno));
                return false;
            }
        }
        fd = globalFd_;
        folder = "global";
        names = &globalNames_;
        return true;
    }
    if (roomOrdinal_ != found.roomOrdinal) {
        // Rooms are walked one after another: a room's folder is done with once the
        // next room's first script comes.
        if (roomFd_ >= 0) ::close(roomFd_);
        roomFd_ = -1;
        roomOrdinal_ = found.roomOrdinal;
        roomNames_ = NameTable{};
        char stem[32];
        std::snprintf(stem, sizeof stem, "room-%03u", static_cast<unsigned>(found.room));
        roomFolder_ = topNames_.take(stem);
        if (roomFolder_ != stem) {
            clearProgress();
            std::fprintf(stderr, "scriptsplit: %s: a second room %u (the LFLF block of room order %zu): written to %s\n",
                         command_.dataFile.c_str(), static_cast<unsigned>(found.room), found.roomOrdinal,
                         roomFolder_.c_str());
        }
        roomFd_ = OutputTree::makeFolder(tree_.fd(), roomFolder_);
        if (roomFd_ < 0) {
            clearProgress();
            std::fprintf(stderr, "scriptsplit: cannot create %s/%s: %s\n", command_.outDir.c_str(),
                         roomFolder_.c_str(), std::strerror(errno));
            return false;
        }
    }
    fd = roomFd_;
    folder = roomFolder_;
    names = &roomNames_;
    return true;
}

bool SplitRun::writeOne(int fd, const std::string& folder, const std::string& name, Bytes bytes) {
    if (OutputTree::writeFile(fd, name, bytes)) return true;
    clearProgress();
    std::fprintf(stderr, "scriptsplit: cannot write %s/%s/%s: %s\n", command_.outDir.c_str(), folder.c_str(),
                 name.c_str(), std::strerror(errno));
    return false;
}

bool SplitRun::script(const FoundScript& found) {
    int fd = -1;
    std::string folder;
    NameTable* names = nullptr;
    if (!folderFor(found, fd, folder, names)) {
        failed_ = true;
        return false;
    }
    char stem[48];
    const unsigned number = found.number ? static_cast<unsigned>(*found.number) : 0;
    switch (found.kind) {
        case ScriptKind::Global:
            if (found.number) std::snprintf(stem, sizeof stem, "script-%04u", number);
            else std::snprintf(stem, sizeof stem, "unlisted-%zu", found.block.offset);
            break;
        case ScriptKind::Local: std::snprintf(stem, sizeof stem, "local-%04u", number); break;
        case ScriptKind::Entry: std::snprintf(stem, sizeof stem, "entry"); break;
        case ScriptKind::Exit: std::snprintf(stem, sizeof stem, "exit"); break;
        case ScriptKind::Verbs: std::snprintf(stem, sizeof stem, "object-%04u-verbs", number); break;
    }
    const std::string name = names->take(stem);
    if (name != stem) {
        clearProgress();
        std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu: %s/%s is taken; written as %s/%s\n",
                     command_.dataFile.c_str(), printableTag(found.bytes.first(4)).c_str(), found.block.offset,
                     folder.c_str(), stem, folder.c_str(), name.c_str());
    }

    if (!writeOne(fd, folder, name + ".scr", found.bytes)) {
        failed_ = true;
        return false;
    }
    pending_.push_back({found.bytes, folder, name, found.kind, static_cast<unsigned>(found.room),
                        found.number ? std::optional<unsigned>(number) : std::nullopt, found.block.offset,
                        static_cast<std::size_t>(found.block.size)});
    return true;
}

// Decodes one share of the pending scripts (every step-th from first) and writes each
// one's .txt, recording how each ended; stops at the first that cannot be written.
// Runs in a process of its own when the decoding is shared out.
void SplitRun::decodeShare(const std::vector<Pending>& pending, Outcome* outcomes, int tree,
                           const decompiler::DecoderOptions& options, std::size_t first, std::size_t step) {
    Decoded decoded;
    std::string openFolder;
    int folderFd = -1;
    for (std::size_t i = first; i < pending.size(); i += step) {
        const Pending& p = pending[i];
        Outcome& outcome = outcomes[i];
        if (!decode(p.bytes, options, decoded)) {
            outcome.state = Outcome::CannotDecode;
            break;
        }
        if (p.folder != openFolder) {
            if (folderFd >= 0) ::close(folderFd);
            // The folder this run made; a link put in its place is not followed.
            folderFd = ::openat(tree, p.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            openFolder = p.folder;
        }
        if (folderFd < 0 || !OutputTree::writeFile(folderFd, p.name + ".txt", decoded.text)) {
            outcome.error = errno;
            outcome.state = Outcome::CannotWrite;
            break;
        }
        outcome.status = decoded.status;
        outcome.state = Outcome::Written;
    }
    if (folderFd >= 0) ::close(folderFd);
}

// Decodes every pending script and writes its .txt, shared out over one process per
// processor where there are enough scripts: each decode stands alone, so the outputs
// are the same whichever process made them. The results are then taken in the order
// the scripts were found, for scripts.tsv and the messages.
bool SplitRun::decodeAll() {
    const std::size_t count = pending_.size();
    if (count == 0) return true;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::size_t workers = online > 1 ? static_cast<std::size_t>(online) : 1;
    workers = std::min<std::size_t>({workers, 16, (count + 63) / 64});

    const std::size_t bytes = count * sizeof(Outcome);
    void* shared = workers > 1 ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)
                               : MAP_FAILED;
    std::vector<Outcome> local;
    Outcome* outcomes = nullptr;
    if (shared == MAP_FAILED) {
        workers = 1;
        local.assign(count, Outcome{Outcome::NotDone, 0, 0});
        outcomes = local.data();
    } else {
        outcomes = static_cast<Outcome*>(shared);  // zero pages: every state NotDone
    }

    if (workers == 1) {
        decodeShare(pending_, outcomes, tree_.fd(), command_.options, 0, 1);
    } else {
        // Nothing buffered may be written twice by the processes that share it.
        std::fflush(stdout);
        std::fflush(stderr);
        std::vector<std::pair<pid_t, int>> children;
        for (std::size_t k = 0; k < workers; ++k) {
            const common::BlockInterrupts held;  // started and registered in one step
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The held signals are this process's too: let them through, so an
                // interrupt or the run's own clean-up stops it at once.
                sigset_t interrupts;
                sigemptyset(&interrupts);
                for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
                ::sigprocmask(SIG_UNBLOCK, &interrupts, nullptr);
                decodeShare(pending_, outcomes, tree_.fd(), command_.options, k, workers);
                ::_exit(0);
            }
            if (pid < 0) break;  // the scripts of the missing shares are decoded below
            children.emplace_back(pid, common::addChild(pid));
        }
        for (const auto& [pid, handle] : children) {
            int waitStatus = 0;
            common::waitChild(handle, pid, waitStatus);
        }
        // Shares whose process could not be started, or ended early (killed, or
        // stopped at a script it could not write) are finished here, in order.
        for (std::size_t i = 0; i < count; ++i) {
            if (outcomes[i].state == Outcome::NotDone) decodeShare(pending_, outcomes, tree_.fd(), command_.options, i, count);
            if (outcomes[i].state != Outcome::Written) break;
        }
    }

    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        const Pending& p = pending_[i];
        const Outcome& outcome = outcomes[i];
        switch (outcome.state) {
            case Outcome::Written: {
                ++written_[static_cast<int>(p.kind)];
                if (outcome.status == 0) ++decodedOk_;
                char numberText[16] = "-";
                if (p.number) std::snprintf(numberText, sizeof numberText, "%u", *p.number);
                std::fprintf(tsv_, "%s\t%u\t%s\t%zu\t%zu\t%d\t%s/%s.txt\n", kindName(p.kind), p.room, numberText,
                             p.offset, p.size, outcome.status, p.folder.c_str(), p.name.c_str());
                break;
            }
            case Outcome::CannotDecode:
            case Outcome::NotDone:
                clearProgress();
                std::fprintf(stderr, "scriptsplit: cannot decode %s/%s.scr: out of memory\n", p.folder.c_str(),
                             p.name.c_str());
                ok = false;
                break;
            case Outcome::CannotWrite:
                clearProgress();
                std::fprintf(stderr, "scriptsplit: cannot write %s/%s/%s.txt: %s\n", command_.outDir.c_str(),
                             p.folder.c_str(), p.name.c_str(), std::strerror(outcome.error));
                ok = false;
                break;
        }
    }
    if (shared != MAP_FAILED) ::munmap(shared, bytes);
    return ok;
}

void SplitRun::warning(const Warning& w) {
    ++warnings_;
    clearProgress();
    const char* file = w.inIndex ? command_.indexFile->c_str() : command_.dataFile.c_str();
    const char* tag = w.tag.c_str();
    const char* parent = w.parentTag.c_str();
    const auto value = static_cast<unsigned long long>(w.value);
    const auto value2 = static_cast<unsigned long long>(w.value2);
    switch (w.damage) {
        case Damage::SizeUnderEight:
            if (w.parentTag.empty()) {
                std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu has the size %llu, under 8; the rest of the file is skipped\n",
                             file, tag, w.offset, value);
            } else {
                std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu has the size %llu, under 8; the rest of \"%s\" at offset %zu is skipped\n",
                             file, tag, w.offset, value, parent, w.parentOffset);
            }
            break;
        case Damage::PastParent:
            if (w.parentTag.empty()) {
                std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu ends at %llu, past the end of the file; the rest of the file is skipped\n",
                             file, tag, w.offset, value);
            } else {
                std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu ends at %llu, past its parent \"%s\" at offset %zu; the rest of \"%s\" is skipped\n",
                             file, tag, w.offset, value, parent, w.parentOffset, parent);
            }
            break;
        case Damage::PastEndOfFile:
            std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu has the size %llu, past the end of the file: a cut copy, walked up to the cut\n",
                         file, tag, w.offset, value);
            break;
        case Damage::BytesAfterBlock:
            std::fprintf(stderr, "scriptsplit: %s: the %llu bytes after block \"%s\" at offset %zu are not read\n", file,
                         value, tag, w.offset);
            break;
        case Damage::CountPastBlock:
            std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu: its count %llu runs past the block; it is not used\n",
                         file, tag, w.offset, value);
            break;
        case Damage::LoffOffsetNowhere:
            std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu: room %llu's offset %llu is where no room's ROOM block starts\n",
                         file, tag, w.offset, value, value2);
            break;
        case Damage::DscrOffsetNowhere:
            std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu: %llu entries point at no SCRP block of %s (the first: script %llu)\n",
                         file, tag, w.offset, value, command_.dataFile.c_str(), value2);
            break;
        case Damage::RoomNotInLoff:
            std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu is not listed in LOFF; its room is numbered %llu by its order\n",
                         file, tag, w.offset, value);
            break;
        case Damage::ScriptNotInDscr:
            std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu is not listed in the index's DSCR; written as global/unlisted-%zu\n",
                         file, tag, w.offset, w.offset);
            break;
        case Damage::NoScriptNumber:
            std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu is too short to hold its script number; not written\n",
                         file, tag, w.offset);
            break;
        case Damage::NoObjectNumber:
            std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu: its object has no readable CDHD before it; numbered %llu by its order in the room\n",
                         file, tag, w.offset, value);
            break;
    }
}

int SplitRun::finish(bool walked) {
    closeFolders();
    if (!decodeAll()) failed_ = true;
    clearProgress();
    bool tsvOk = std::ferror(tsv_) == 0;
    if (std::fclose(tsv_) != 0) tsvOk = false;
    tsv_ = nullptr;
    if (!tsvOk) {
        std::fprintf(stderr, "scriptsplit: cannot write %s/scripts.tsv: %s\n", command_.outDir.c_str(),
                     std::strerror(errno));
        failed_ = true;
    }
    // scripts.tsv stands only after a run that went through: one that stopped on an
    // error lists scripts that were not all written.
    if (!walked || failed_) ::unlinkat(tree_.fd(), "scripts.tsv", 0);
    common::dropCleanup(tsvCleanup_);
    // The tree takes OUTDIR's place whole, or not at all.
    if (walked && !failed_) {
        switch (tree_.commit()) {
            case OutputTree::CommitResult::Done: break;
            case OutputTree::CommitResult::OutdirTaken:
                std::fprintf(stderr, "scriptsplit: %s was filled by something else during the run; the result is not kept\n",
                             command_.outDir.c_str());
                failed_ = true;
                break;
            case OutputTree::CommitResult::Failed:
                std::fprintf(stderr, "scriptsplit: cannot put the result in place as %s: %s\n", command_.outDir.c_str(),
                             std::strerror(errno));
                failed_ = true;
                break;
        }
    } else {
        tree_.discard();
    }

    std::size_t total = 0;
    for (const std::size_t n : written_) total += n;
    {
        const common::StdoutSection printing;
        std::printf("%zu scripts written to %s: %zu global, %zu local, %zu entry, %zu exit, %zu verbs; "
                    "%zu decoded with status 0, %zu with status 1; %zu warnings about damaged blocks; %s, %s\n",
                    total, command_.outDir.c_str(), written_[0], written_[1], written_[2], written_[3], written_[4],
                    decodedOk_, total - decodedOk_, warnings_, versionText(version_.version).c_str(),
                    sourceText(version_.source));
        std::fflush(stdout);
    }
    return failed_ || !walked || warnings_ > 0 || decodedOk_ != total ? 1 : 0;
}

}  // namespace

int runSplit(const SplitCommand& commandIn) {
    SplitCommand command = commandIn;
    common::installInterruptCleanup();

    std::vector<std::uint8_t> data;
    switch (loadFile(command.dataFile, data)) {
        case Load::Read: break;
        case Load::NotRegular:
            std::fprintf(stderr, "scriptsplit: %s: not a regular file\n", command.dataFile.c_str());
            return 1;
        case Load::Missing:
        case Load::Failed:
            std::fprintf(stderr, "scriptsplit: cannot read %s: %s\n", command.dataFile.c_str(), std::strerror(errno));
            return 1;
    }
    // Refused before anything is made: an index given in the data file's place, or a file
    // that starts with no block a data file starts with.
    const auto dataKey = findXorKey(data, {"LECF", "LABN", "RNAM", "MAXS", "DIRR"});
    const auto first = dataKey ? readHeader(data, 0, data.size()) : std::nullopt;
    const std::uint32_t firstTag = first ? first->tag ^ (0x01010101u * *dataKey) : 0;
    if (first && isIndexTag(firstTag)) {
        const auto beside = dataBeside(command.dataFile);
        std::fprintf(stderr, "scriptsplit: %s is an index file; give the data file (e.g. %s)\n",
                     command.dataFile.c_str(), beside ? beside->c_str() : "GAME.001");
        return 1;
    }
    if (!first || (firstTag != tagOf("LECF") && firstTag != tagOf("LABN"))) {
        std::fprintf(stderr, "scriptsplit: %s is not a game data file\n", command.dataFile.c_str());
        return 1;
    }
    applyXorKey(data, *dataKey);

    // The index: named, or beside the data file, or none.
    std::optional<GlobalIndex> index;
    std::vector<Warning> indexWarnings;
    std::string withoutIndex;  // why global scripts are numbered by their order
    const bool named = command.indexFile.has_value();
    if (!named) command.indexFile = indexBeside(command.dataFile);
    std::optional<std::size_t> maxsBodySize;
    bool noDirectory = false;
    if (!command.indexFile) {
        withoutIndex = "no index file is known for a data file of that name; use --index";
    } else {
        std::vector<std::uint8_t> indexBytes;
        const Load loaded = loadFile(*command.indexFile, indexBytes);
        if (loaded == Load::Missing && !named) {
            withoutIndex = "there is no index file " + *command.indexFile;
        } else if (loaded == Load::NotRegular) {
            std::fprintf(stderr, "scriptsplit: %s: not a regular file\n", command.indexFile->c_str());
            return 1;
        } else if (loaded != Load::Read) {
            std::fprintf(stderr, "scriptsplit: cannot read %s: %s\n", command.indexFile->c_str(), std::strerror(errno));
            return 1;
        } else {
            const auto indexKey = findXorKey(indexBytes, {"RNAM", "MAXS"});
            if (!indexKey) {
                std::fprintf(stderr, "scriptsplit: %s: not a resource file: it starts with no block under the XOR key 0 or 0x69\n",
                             command.indexFile->c_str());
                return 1;
            }
            applyXorKey(indexBytes, *indexKey);
            IndexReading reading = readIndex(indexBytes);
            index = std::move(reading.index);
            indexWarnings = std::move(reading.warnings);
            maxsBodySize = reading.maxsBodySize;
            noDirectory = !index;  // named below by the version's own directory
        }
    }

    // The version: a switch wins; otherwise the files tell it, and where they tell
    // nothing it is 6, as without this look.
    const VersionChoice files = versionOfFiles(versionFromMaxs(maxsBodySize), versionFromData(data),
                                               versionFromName(command.dataFile));
    VersionChoice used = files;
    if (command.versionGiven) {
        used = VersionChoice{versionOfOptions(command.options), VersionSource::Switch};
        if (files.source != VersionSource::Default && !(files.version == used.version)) {
            std::fprintf(stderr, "scriptsplit: the switch says %s, but %s says %s; decoded as %s\n",
                         versionText(used.version).c_str(), witnessText(files.source), versionText(files.version).c_str(),
                         versionText(used.version).c_str());
        }
    } else {
        applyVersion(command.options, used.version);
    }
    if (noDirectory) {
        withoutIndex = *command.indexFile + " holds no usable " +
                       (used.version.version == decompiler::ScriptVersion::V8 ? "DIRS" : "DSCR") + " block";
    }

    OutputTree tree;
    switch (tree.open(command.outDir, command.force)) {
        case OutputTree::OpenResult::Opened: break;
        case OutputTree::OpenResult::NotEmpty:
            std::fprintf(stderr, "scriptsplit: %s exists and is not empty; name a new folder\n", command.outDir.c_str());
            return 1;
        case OutputTree::OpenResult::NotEarlierRun:
            std::fprintf(stderr, "scriptsplit: %s is not an earlier scriptsplit result (it has no scripts.tsv); not replaced\n",
                         command.outDir.c_str());
            return 1;
        case OutputTree::OpenResult::NoName:
            std::fprintf(stderr, "scriptsplit: %s cannot be replaced by a new folder; name the folder itself\n",
                         command.outDir.c_str());
            return 1;
        case OutputTree::OpenResult::Failed:
            std::fprintf(stderr, "scriptsplit: cannot create %s: %s\n", command.outDir.c_str(), std::strerror(errno));
            return 1;
    }

    SplitRun run(command, tree, used);
    if (!run.start()) return 1;
    if (used.source == VersionSource::Default) {
        std::fprintf(stderr, "scriptsplit: neither the index, the data nor the file name tells the script version; "
                             "decoded as version 6 (give -6, -7, -8 or -p)\n");
    }
    for (const Warning& w : indexWarnings) run.warning(w);
    if (!withoutIndex.empty()) {
        std::fprintf(stderr, "scriptsplit: global scripts are numbered by their order in the data file, from 1: %s\n",
                     withoutIndex.c_str());
    }
    WalkOptions walk;
    walk.version = command.options.version;
    walk.index = index ? &*index : nullptr;
    const bool walked = walkDataFile(data, walk, run);
    return run.finish(walked);
}

}  // namespace gamefiles
