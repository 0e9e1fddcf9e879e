/*
 * Splits one game data file into a folder of decoded scripts, with a table of them in scripts.tsv
 * and, on request, pictures and pages. runSplit checks the inputs, settles the XOR key, the index
 * and the script version, and opens the output tree. It then hands a SplitRun to the walker, which
 * calls back for rooms, scripts and warnings. During the walk scripts are merely named and queued;
 * the decoding takes place in finish, through gather, and the outcomes come back in queue order.
 * The tree replaces OUTDIR after a run without a failure, so the steps must stay in the order
 * start, walk, finish.
 */
#include "gamefiles/split.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/child.h"
#include "common/files.h"
#include "common/input_file.h"
#include "common/interrupt.h"
#include "common/out_of_memory.h"
#include "common/progress.h"
#include "gamefiles/blocks.h"
#include "gamefiles/decode_pool.h"
#include "gamefiles/game_version.h"
#include "gamefiles/index_file.h"
#include "gamefiles/output_tree.h"
#include "gamefiles/script_graphs.h"
#include "gamefiles/script_pages.h"
#include "gamefiles/walker.h"
#include "gamefiles/warnings.h"

namespace gamefiles {
namespace {

// Takes an input file whole through the one reader, mapped: the data file stays in the
// page cache, shared by every worker, instead of being copied into each process's
// memory. False after its line; a file that is not there gives no line where `missing`
// is given, which is then set.
bool openInput(common::InputFile& file, const std::string& path, bool* missing = nullptr) {
    // Empty files are let through here, so the checks that follow an open must cope with zero
    // bytes. On failure the kind is sorted three ways: absent and allowed to be, not a regular
    // file, or a system error with its text.
    common::InputFailure failure;
    if (file.open(path.c_str(), failure, {.map = true, .allowEmpty = true})) return true;
    using Kind = common::InputFailure::Kind;
    // Three things must hold before the failure is passed over in silence: the caller gave
    // `missing`, the failure came from the system, and it was ENOENT. An index that exists but
    // cannot be read, say for lack of permission, still gets its line.
    if (missing != nullptr && failure.kind == Kind::System && failure.error == ENOENT) {
        *missing = true;
        return false;
    }
    if (failure.kind == Kind::Directory || failure.kind == Kind::NotRegular) {
        std::fprintf(stderr, "scriptsplit: %s: not a regular file\n", path.c_str());
    } else {
        std::fprintf(stderr, "scriptsplit: cannot read %s: %s\n", path.c_str(), failure.text());
    }
    return false;
}

// The words go into the first column of scripts.tsv and into the pages, so changing one changes
// the output format. They also count toward the size of the row buffer in gather.
const char* kindName(ScriptKind kind) {
    switch (kind) {
        case ScriptKind::Global: return "global";
        case ScriptKind::Local: return "local";
        case ScriptKind::Entry: return "entry";
        case ScriptKind::Exit: return "exit";
        case ScriptKind::Verbs: return "verbs";
    }
    // Reached by a value outside the five kinds. The switch has no default, which lets a compiler
    // that checks enum switches point out a kind added later.
    return "?";
}

// Collects what the walker finds and turns it into files at the end. During the walk it makes
// folders, chooses names that do not clash and fills two parallel lists; finish then decodes the
// queue, writes the table, and commits or discards the tree. It keeps references to the command
// and the tree, so both must outlive it.
class SplitRun final : public WalkVisitor {
public:
    // `command` must already hold the final index name and version when it comes here, since later
    // messages and the decoding read them through the reference. The key and the version are
    // copied.
    SplitRun(const SplitCommand& command, OutputTree& tree, std::uint8_t key, const VersionChoice& version)
        : command_(command), tree_(tree), key_(key), version_(version) {
        // Names at the top of OUTDIR that no room folder can take.
        topNames_.take("global");
        topNames_.take("scripts.tsv");
        topNames_.take("index.html");
        topNames_.take("style.css");
    }

    bool start();
    int finish(bool walked);

    void room(std::size_t ordinal, std::size_t total) override { progress_.showThinned("room", ordinal, total); }
    bool script(const FoundScript& found) override;
    void warning(const Warning& w) override;
    void warnPicture(const Pending& p, const PictureNote& picture);
    void noRoomOffsets() override {
        clearProgress();
        std::fprintf(stderr, "scriptsplit: %s: no LOFF block; rooms are numbered by their order, from 1\n",
                     command_.dataFile.c_str());
    }

    void clearProgress() { progress_.clear(); }

private:
    // What scripts.tsv lists of a script besides its path.
    struct Listed {
        // Decides which element of written_ the script is counted in.
        ScriptKind kind;
        unsigned room;
        // Empty where the walker found no number; the table and the pages then show "-" instead of
        // a number that might be taken for a real one.
        std::optional<unsigned> number;
        std::size_t offset;
        std::size_t size;
    };
    bool gather();
    bool makeFolder(const std::string& name);
    bool folderFor(const FoundScript& found, std::string& folder, NameTable*& names);

    const SplitCommand& command_;
    OutputTree& tree_;
    std::uint8_t key_;  // the data file's
    VersionChoice version_;
    common::ProgressLine progress_;

    // Open from start until finish, which closes it and drops its clean-up entry.
    common::CreatedFile tsv_;
    std::string tsvText_;  // written whole at the end

    NameTable topNames_;
    // Keeps the "global" folder from being made a second time, and from being made at all in a
    // file without global scripts.
    bool globalMade_ = false;
    NameTable globalNames_;
    std::size_t roomOrdinal_ = 0;  // whose folder roomFolder_ is; 0: none yet
    std::string roomFolder_;
    NameTable roomNames_;

    std::vector<Pending> pending_;
    // script() pushes to both lists together and nothing is taken out, so element i of one belongs
    // to element i of the other, and to outcome i of the decoding.
    std::vector<Listed> listed_;  // by the index of pending_
    // Indexed by the value of ScriptKind. The summaries print elements 0 to 4 as global, local,
    // entry, exit and verbs, so the enum must keep that order, and a sixth kind would need a
    // larger array.
    std::size_t written_[5] = {};
    // Scripts written with status 0. The difference from the sum of written_ is reported as
    // "status 1", whatever the nonzero status was.
    std::size_t decodedOk_ = 0;
    std::size_t warnings_ = 0;
    // Once set it stays set, and finish then discards the tree and returns 1.
    bool failed_ = false;
};

// Creates the table before the walk, so that a folder that cannot be written to ends the run
// before the data file is walked. The rows wait in memory and gather adds them; their column order
// must match the header line set here.
bool SplitRun::start() {
    if (!common::createExclusive(tree_.fd(), "scripts.tsv", tsv_)) {
        std::fprintf(stderr, "scriptsplit: cannot create %s/scripts.tsv: %s\n", command_.outDir.c_str(),
                     std::strerror(errno));
        return false;
    }
    tsvText_ = "kind\troom\tnumber\toffset\tsize\tstatus\tpath\n";
    return true;
}

// Makes one folder directly under the output tree. The descriptor merely shows that it worked and
// is closed at once, which keeps the number of open files from growing with the number of rooms.
bool SplitRun::makeFolder(const std::string& name) {
    const int fd = OutputTree::makeFolder(tree_.fd(), name);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    clearProgress();
    std::fprintf(stderr, "scriptsplit: cannot create %s/%s: %s\n", command_.outDir.c_str(), name.c_str(),
                 std::strerror(errno));
    return false;
}

// Names the script's folder, making it with its first script; the workers open it by
// that name.
bool SplitRun::folderFor(const FoundScript& found, std::string& folder, NameTable*& names) {
    // Global scripts share one folder and one name table, whichever room block they lie in.
    // Because they return here, a global script does not disturb the state kept for the current
    // room.
    if (found.kind == ScriptKind::Global) {
        if (!globalMade_ && !makeFolder("global")) return false;
        globalMade_ = true;
        folder = "global";
        names = &globalNames_;
        return true;
    }
    // The ordinal is compared, not the room number, because two LFLF blocks may carry the same
    // number. Both would otherwise share a folder and a name table. A room without scripts of its
    // own gets no folder, as this runs on a script's arrival.
    if (roomOrdinal_ != found.roomOrdinal) {
        // Rooms are walked one after another: a room's names are done with once the
        // next room's first script comes.
        roomOrdinal_ = found.roomOrdinal;
        roomNames_ = NameTable{};
        char stem[32];
        // Padding to three digits makes names sort in room order: room 7 gives "room-007" and room
        // 45 "room-045". Four digits or more are kept whole, and the longest unsigned value still
        // fits the buffer.
        std::snprintf(stem, sizeof stem, "room-%03u", static_cast<unsigned>(found.room));
        roomFolder_ = topNames_.take(stem);
        if (roomFolder_ != stem) {
            clearProgress();
            std::fprintf(stderr, "scriptsplit: %s: a second room %u (the LFLF block of room order %zu): written to %s\n",
                         command_.dataFile.c_str(), static_cast<unsigned>(found.room), found.roomOrdinal,
                         roomFolder_.c_str());
        }
        if (!makeFolder(roomFolder_)) return false;
    }
    folder = roomFolder_;
    names = &roomNames_;
    return true;
}

// Queues one script for decoding under a name unique in its folder. False with failed_ set means
// the folder could not be made; the scripts queued before it are still decoded by finish.
bool SplitRun::script(const FoundScript& found) {
    std::string folder;
    NameTable* names = nullptr;
    if (!folderFor(found, folder, names)) {
        failed_ = true;
        return false;
    }
    char stem[48];
    // The 0 is a filler for the file name. A local script without a number is named "local-0000",
    // while listed_ below keeps the number empty, so the table shows "-".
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
    // A stem already used in this folder comes back changed. That happens, for instance, when a
    // room holds two local blocks with the same number; both are kept, and the line below tells
    // where the later one went.
    const std::string name = names->take(stem);
    if (name != stem) {
        clearProgress();
        std::fprintf(stderr, "scriptsplit: %s: block \"%s\" at offset %zu: %s/%s is taken; written as %s/%s\n",
                     command_.dataFile.c_str(), printableTag(found.bytes.first(4)).c_str(), found.block.offset,
                     folder.c_str(), stem, folder.c_str(), name.c_str());
    }
    // `folder` is moved from here, so the warning above, which prints it, has to come first. The
    // bytes are those of the mapped data file, still under its key, and the key travels with them.
    pending_.push_back({found.bytes, key_, std::move(folder), name});
    listed_.push_back({found.kind, static_cast<unsigned>(found.room),
                       found.number ? std::optional<unsigned>(number) : std::nullopt, found.block.offset,
                       static_cast<std::size_t>(found.block.size)});
    return true;
}

// The outcomes in the order the scripts were found, into scripts.tsv, up to the first
// script that could not be written.
bool SplitRun::gather() {
    // Declared before `pages` because the pages are given a pointer to the graphs: locals are
    // destroyed in reverse order, so the graphs outlive their user. Both must also live until
    // decodeAll has returned.
    std::optional<ScriptGraphs> graphs;
    // Looked up once for the whole run. Without dot the graphs are still made, told through
    // `drawable` that nothing can be drawn, and a single line after the decoding says so.
    const bool drawable = command_.graph && common::onSearchPath("dot");
    if (command_.graph) {
        std::vector<std::string> names;
        names.reserve(pending_.size());
        for (const Pending& p : pending_) names.push_back(p.name);
        graphs.emplace(std::move(names), command_.options, drawable);
    }
    std::optional<ScriptPages> pages;
    if (command_.html) {
        std::vector<PagedScript> paged;
        paged.reserve(pending_.size());
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            const Listed& l = listed_[i];
            PagedScript s{pending_[i].folder, pending_[i].name, kindName(l.kind), std::to_string(l.room),
                          l.number ? std::to_string(*l.number) : "-", std::nullopt, l.offset, l.size};
            // Set for global scripts alone, since a start record names its target by global
            // number. Local script 200 and global script 200 may both exist, and a start of 200
            // must not lead to the local one's page.
            if (l.kind == ScriptKind::Global && l.number) s.globalNumber = *l.number;
            paged.push_back(std::move(s));
        }
        pages.emplace(std::move(paged), command_.dataFile, graphs ? &*graphs : nullptr);
        if (!pages->open()) {
            clearProgress();
            std::fprintf(stderr, "scriptsplit: cannot make the pages: %s\n", std::strerror(errno));
            return false;
        }
    }
    // The decoding takes one extras object. The pages go first because they were handed the graphs
    // and show the pictures themselves; graphs are passed directly when there are no pages, and
    // null when neither was asked for. The cast is needed because the two classes' pointers have
    // no common type of their own.
    ScriptExtras* extras = pages ? static_cast<ScriptExtras*>(&*pages) : graphs ? &*graphs : nullptr;
    const std::vector<Outcome> outcomes = decodeAll(pending_, tree_.fd(), command_.options, extras);
    if (command_.graph && !drawable) {
        clearProgress();
        std::fprintf(stderr, "scriptsplit: dot is not on the search path; the .dot files are written, and "
                             "`dot -Tsvg` would draw them\n");
    }
    // Filled by script index for the pages. An entry left at 0 in `written` would mark a script
    // that has no files.
    std::vector<int> statuses(outcomes.size(), 0);
    std::vector<char> written(outcomes.size(), 0);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const Pending& p = pending_[i];
        const Listed& l = listed_[i];
        const Outcome& outcome = outcomes[i];
        switch (outcome.state) {
            case Outcome::State::Written: {
                statuses[i] = outcome.status;
                written[i] = 1;
                // Counts grow here, after the files were written, and not when a script is found,
                // so the final summary speaks of written scripts even when the loop stops early.
                ++written_[static_cast<int>(l.kind)];
                if (outcome.status == 0) ++decodedOk_;
                char numberText[16] = "-";
                if (l.number) std::snprintf(numberText, sizeof numberText, "%u", *l.number);
                char row[96];
                // The row fits at its widest: 6 characters of kind, 10 each for room and number,
                // 20 each for offset and size, 11 for the status, 6 tabs and the final null make
                // 84 of 96. The path has no such bound and is appended to the string instead.
                std::snprintf(row, sizeof row, "%s\t%u\t%s\t%zu\t%zu\t%d\t", kindName(l.kind), l.room, numberText,
                              l.offset, l.size, outcome.status);
                tsvText_.append(row).append(p.folder).append("/").append(p.name).append(".txt\n");
                // Prints a line and changes neither failed_ nor the warning count, so a picture
                // that was not drawn does not alter the exit status.
                if (outcome.picture.kind != PictureNote::Kind::None) warnPicture(p, outcome.picture);
                break;
            }
            case Outcome::State::NotDone:  // no share leaves one before its first failure
                clearProgress();
                std::fprintf(stderr, "scriptsplit: cannot decode %s/%s.scr: out of memory\n", p.folder.c_str(),
                             p.name.c_str());
                return false;
            case Outcome::State::CannotWriteScr:
            case Outcome::State::CannotWriteTxt:
                clearProgress();
                std::fprintf(stderr, "scriptsplit: cannot write %s/%s/%s.%s: %s\n", command_.outDir.c_str(),
                             p.folder.c_str(), p.name.c_str(), outcome.state == Outcome::State::CannotWriteScr ? "scr" : "txt",
                             std::strerror(outcome.error));
                return false;
            // failedExtension carries its own dot, unlike "scr" and "txt" above, hence the format
            // without one. An empty extension is reported as the page itself.
            case Outcome::State::CannotWriteExtra:
                clearProgress();
                std::fprintf(stderr, "scriptsplit: cannot write %s/%s/%s%s: %s\n", command_.outDir.c_str(),
                             p.folder.c_str(), p.name.c_str(),
                             outcome.failedExtension[0] != '\0' ? outcome.failedExtension : ".html",
                             std::strerror(outcome.error));
                return false;
        }
    }
    // Reached when no outcome was a failure. The index page needs the final counts and the
    // statuses of all scripts, so this cannot move above the loop.
    if (pages) {
        std::size_t total = 0;
        for (const std::size_t n : written_) total += n;
        char counts[256];
        std::snprintf(counts, sizeof counts,
                      "%zu scripts: %zu global, %zu local, %zu entry, %zu exit, %zu verbs; %zu decoded with status 0, "
                      "%zu with status 1; %zu warnings about damaged blocks",
                      total, written_[0], written_[1], written_[2], written_[3], written_[4], decodedOk_,
                      total - decodedOk_, warnings_);
        std::string failedPath;
        const std::string version = versionText(version_.version) + ", " + sourceText(version_.source);
        if (!pages->finish(tree_.fd(), statuses, written, version, counts, failedPath)) {
            clearProgress();
            std::fprintf(stderr, "scriptsplit: cannot write %s/%s: %s\n", command_.outDir.c_str(), failedPath.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    return true;
}

// A picture dot did not draw: one line, and the run goes on as it would without it.
void SplitRun::warnPicture(const Pending& p, const PictureNote& picture) {
    clearProgress();
    std::string why;
    // What `detail` holds depends on the kind: an exit status, a signal number, a number of
    // seconds, or an errno value for the last two. A new kind needs its own reading here.
    switch (picture.kind) {
        case PictureNote::Kind::None: return;
        case PictureNote::Kind::Exit: why = "exit status " + std::to_string(picture.detail); break;
        case PictureNote::Kind::Signal: why = "killed by signal " + std::to_string(picture.detail); break;
        case PictureNote::Kind::TimedOut:
            why = "still running after " + std::to_string(picture.detail) + " s; stopped";
            break;
        case PictureNote::Kind::CannotStart: why = std::string("cannot be started: ") + std::strerror(picture.detail); break;
        case PictureNote::Kind::CannotWrite: why = std::strerror(picture.detail); break;
    }
    std::fprintf(stderr, "scriptsplit: dot failed on %s/%s/%s.dot: %s\n", command_.outDir.c_str(), p.folder.c_str(),
                 p.name.c_str(), why.c_str());
}

// Counts the warning, which makes the exit status 1 even if all else goes well. A warning marked
// inIndex reads the optional index name without a test; that holds because the index warnings come
// from an index that runSplit opened by that name.
void SplitRun::warning(const Warning& w) {
    ++warnings_;
    clearProgress();
    printWarning(stderr, w, w.inIndex ? command_.indexFile->c_str() : command_.dataFile.c_str(),
                 command_.dataFile.c_str());
}

// Ends the run and gives its exit status. It decodes the queue even after a walk that stopped
// early, then writes the table, and last commits or discards the tree. It closes the table's
// descriptor, so it can be called once.
int SplitRun::finish(bool walked) {
    if (!gather()) failed_ = true;
    clearProgress();
    // errno is saved at once, because the close below may overwrite it.
    int tsvError = common::writeAll(tsv_.fd, {reinterpret_cast<const std::uint8_t*>(tsvText_.data()), tsvText_.size()})
                       ? 0
                       : errno;
    // Some file systems report a failed write as late as the close, so its result counts too. An
    // earlier write error is kept, being the first cause.
    if (::close(tsv_.fd) != 0 && tsvError == 0) tsvError = errno;
    if (tsvError != 0) {
        std::fprintf(stderr, "scriptsplit: cannot write %s/scripts.tsv: %s\n", command_.outDir.c_str(),
                     std::strerror(tsvError));
        failed_ = true;
    }
    // scripts.tsv stands only after a run that went through: one that stopped on an
    // error lists scripts that were not all written.
    if (!walked || failed_) ::unlinkat(tree_.fd(), "scripts.tsv", 0);
    common::dropCleanup(tsv_.cleanup);
    // The tree takes OUTDIR's place whole, or not at all.
    if (walked && !failed_) {
        // Comes after the table is complete and closed, since scripts.tsv is also what a later run
        // with a forced OUTDIR looks for to recognise an earlier result. A failed commit turns the
        // whole run into a failure.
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
    }
    // The whole chain of conditions belongs to the `?`. A result can be in place and the status
    // still be 1: with 300 scripts written and 299 decoded with status 0, decodedOk_ differs from
    // total and 1 is returned, though the tree was committed.
    return failed_ || !walked || warnings_ > 0 || decodedOk_ != total ? 1 : 0;
}

}  // namespace

// Runs the whole split and returns the exit status. It works on a copy of the command because the
// index name and the version are filled in on the way.
int runSplit(const SplitCommand& commandIn) {
    SplitCommand command = commandIn;
    if (decompiler::structuredConflicts(command.options)) {
        std::fputs("scriptsplit: --structured cannot be combined with -i, -e, -f or -w\n", stderr);
        return 1;
    }
    // Installed before the first output is created, so an interrupt at a later point can find the
    // registered clean-ups.
    common::installInterruptCleanup();

    common::InputFile dataFile;
    if (!openInput(dataFile, command.dataFile)) return 1;
    // Reading a mapped page that can no longer be loaded, as when the file is cut short during the
    // run, raises a signal instead of returning an error. This call arranges for that case, with
    // the file's name for the message and 1 as the status.
    dataFile.stopOnLostPages(command.dataFile.c_str(), 1);
    const Bytes data = dataFile.bytes();
    // Refused before anything is made: an index given in the data file's place, or a file
    // that starts with no block a data file starts with.
    const auto dataKey = findXorKey(data, {"LECF", "LABN", "RNAM", "MAXS", "DIRR"});
    // Without a key there is nothing to read a header with, so `first` is empty both for an
    // unknown key and for an unreadable header. The two checks below rely on that.
    const auto first = dataKey ? readHeader(data, 0, data.size()) : std::nullopt;
    // The header is read as stored, so the key must be taken off the tag. The multiplication
    // repeats the key byte four times: 0x69 becomes 0x69696969, and key 0 leaves the tag as it is.
    const std::uint32_t firstTag = first ? first->tag ^ (0x01010101u * *dataKey) : 0;
    // The key search above also accepts the tags an index starts with, so that an index given by
    // mistake arrives here and gets a helpful line instead of "not a game data file".
    if (first && isIndexTag(firstTag)) {
        const auto beside = dataBeside(command.dataFile);
        std::fprintf(stderr, "scriptsplit: %s is an index file; give the data file (e.g. %s)\n",
                     command.dataFile.c_str(), beside ? beside->c_str() : "GAME.001");
        return 1;
    }
    // Past this check dataKey is known to hold a value, which the dereferences further down depend
    // on.
    if (!first || (firstTag != tagOf("LECF") && firstTag != tagOf("LABN"))) {
        std::fprintf(stderr, "scriptsplit: %s is not a game data file\n", command.dataFile.c_str());
        return 1;
    }

    // The index: named, or beside the data file, or none.
    std::optional<GlobalIndex> index;
    std::vector<Warning> indexWarnings;
    std::string withoutIndex;  // why global scripts are numbered by their order
    // Remembered before the next line fills in a guessed name. A missing index is an error if the
    // user named it, and merely a reason to number by order if the name was guessed.
    const bool named = command.indexFile.has_value();
    if (!named) command.indexFile = indexBeside(command.dataFile);
    std::optional<std::size_t> maxsBodySize;
    bool noDirectory = false;
    if (!command.indexFile) {
        withoutIndex = "no index file is known for a data file of that name; use --index";
    } else {
        common::InputFile indexFile;
        bool missing = false;
        if (!openInput(indexFile, *command.indexFile, named ? nullptr : &missing)) {
            if (!missing) return 1;
            withoutIndex = "there is no index file " + *command.indexFile;
        } else {
            const auto indexKey = findXorKey(indexFile.bytes(), {"RNAM", "MAXS"});
            if (!indexKey) {
                std::fprintf(stderr, "scriptsplit: %s: not a resource file: it starts with no block under the XOR key 0 or 0x69\n",
                             command.indexFile->c_str());
                return 1;
            }
            // Decrypted in place: the index is small, and its mapping is private.
            const std::span<std::uint8_t> indexBytes = indexFile.writableBytes();
            // A writable view of another length than the file means the decryption has no full
            // copy to work on; it is reported as lack of memory.
            if (indexBytes.size() != indexFile.bytes().size()) {
                std::fprintf(stderr, "scriptsplit: cannot read %s: %s\n", command.indexFile->c_str(), std::strerror(ENOMEM));
                return 1;
            }
            applyXorKey(indexBytes, *indexKey);
            IndexReading reading = readIndex(indexBytes);
            index = std::move(reading.index);
            indexWarnings = std::move(reading.warnings);
            // Kept apart from the index itself, because the size of the MAXS body helps to tell
            // the version even when no usable directory was found.
            maxsBodySize = reading.maxsBodySize;
            noDirectory = !index;  // named below by the version's own directory
        }
    }

    // The version: a switch wins; otherwise the files tell it, and where they tell
    // nothing it is 6, as without this look.
    const VersionChoice files = versionOfFiles(versionFromMaxs(maxsBodySize), versionFromData(data, *dataKey),
                                               versionFromName(command.dataFile));
    VersionChoice used = files;
    // A switch wins, but a disagreement with the files is told, provided they gave evidence: the
    // default source is no evidence and stays silent. Without a switch the version found is
    // written into the options, so that the decoder and the walker use the same one.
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
    // Left until here because the directory's name depends on the version: version 8 is told about
    // DIRS, the others about DSCR.
    if (noDirectory) {
        withoutIndex = *command.indexFile + " holds no usable " +
                       (used.version.version == decompiler::ScriptVersion::V8 ? "DIRS" : "DSCR") + " block";
    }

    // Past the inputs, whose reader reports a file too large for memory in its own words
    // (the stop's handler would be called by its non-throwing allocation too), a failed
    // allocation stops the run with the clean-up of an interrupt.
    common::installOutOfMemoryStop(1);
    // Opened after all the input checks, so a refused input leaves OUTDIR untouched.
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

    SplitRun run(command, tree, *dataKey, used);
    if (!run.start()) return 1;
    // Cannot happen with a version switch, which sets the source to Switch above.
    if (used.source == VersionSource::Default) {
        std::fprintf(stderr, "scriptsplit: neither the index, the data nor the file name tells the script version; "
                             "decoded as version 6 (give -6, -7, -8 or -p)\n");
    }
    // Reading the index came before there was a run to count its warnings, so they were held back
    // and are passed on now. They count toward the exit status like those of the walk.
    for (const Warning& w : indexWarnings) run.warning(w);
    if (!withoutIndex.empty()) {
        std::fprintf(stderr, "scriptsplit: global scripts are numbered by their order in the data file, from 1: %s\n",
                     withoutIndex.c_str());
    }
    WalkOptions walk;
    walk.version = command.options.version;
    walk.key = *dataKey;
    // Null when no index was usable; global scripts are then numbered by their order, as the line
    // above has told the user.
    walk.index = index ? &*index : nullptr;
    // The walk calls `run` for what it finds. Its result goes to finish even when false, because
    // finish also has to close the table and discard the tree.
    const bool walked = walkDataFile(data, walk, run);
    return run.finish(walked);
}

}  // namespace gamefiles
