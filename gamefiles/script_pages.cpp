#include "gamefiles/script_pages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "common/child.h"
#include "common/files.h"
#include "gamefiles/output_tree.h"

namespace gamefiles {
namespace {

constexpr const char* pageExtensions[] = {".html"};
constexpr const char* pictureExtensions[] = {".html", ".dot", ".svg"};

// How far the "started from" list of one global script's page has come.
struct ListSlot {
    // NotStarted is 0: a zeroed page holds slots not yet reached.
    enum State : std::uint8_t { NotStarted, Started, Done, Failed };
    off_t sizeBefore;  // Started: the page's size before its list
    int error;         // Failed: the errno
    State state;
};

Bytes bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// A new file of the tree: created exclusively, removed again when the write fails, and
// removed with the whole tree on an interrupt.
bool writeNew(int dirFd, const char* name, std::string_view text) { return OutputTree::writeFile(dirFd, name, bytesOf(text)); }

struct PageLinks {
    const std::unordered_map<std::uint32_t, std::size_t>* globalAt;
    const std::vector<PagedScript>* scripts;
};

std::optional<std::string> pageOfGlobal(std::uint32_t number, const void* context) {
    const auto& links = *static_cast<const PageLinks*>(context);
    const auto at = links.globalAt->find(number);
    if (at == links.globalAt->end()) return std::nullopt;
    const PagedScript& s = (*links.scripts)[at->second];
    return "../" + s.folder + "/" + s.name + ".html";
}

// Where on the page each start stands, for its link: the lines that call one of the
// starting functions, where the number just before the argument list ("startScript(26,[1])",
// "startScriptEx(0,30,[])"), or the first argument where there is no list, is one the
// script starts.
void placeStarts(std::string_view text, std::span<const std::int32_t> started, std::vector<ScriptStart>& starts) {
    starts.clear();
    if (started.empty()) return;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t line = 0;
    for (std::size_t pos = 0; pos < text.size(); ++line) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view l = text.substr(pos, end - pos);
        pos = end + 1;
        // One look for what every starting call's name ends with, then which ones.
        if (l.find("Script") == std::string_view::npos) continue;
        for (const std::string_view call : {"startScript(", "startScriptEx(", "startScriptQuick(", "jumpToScript("}) {
            const std::size_t at = l.find(call);
            if (at == std::string_view::npos) continue;
            const std::size_t open = at + call.size();
            std::size_t i = open, j = open;
            if (const std::size_t list = l.find(",[", open); list != std::string_view::npos) {
                j = list;
                i = j;
                while (i > open && isDigit(l[i - 1])) --i;
                if (i > open && l[i - 1] != ',') i = j;  // part of a longer argument
            } else {
                while (j < l.size() && isDigit(l[j])) ++j;
                if (j < l.size() && l[j] != ',' && l[j] != ')') j = i;
            }
            if (j == i || j - i > 9) continue;
            const auto number = static_cast<std::int32_t>(std::stol(std::string(l.substr(i, j - i))));
            if (std::find(started.begin(), started.end(), number) != started.end()) {
                starts.push_back({line, static_cast<std::uint32_t>(number)});
            }
        }
    }
}

}  // namespace

ScriptPages::ScriptPages(std::vector<PagedScript> scripts, std::string dataFile, ScriptGraphs* graphs)
    : scripts_(std::move(scripts)), dataFile_(std::move(dataFile)), graphs_(graphs) {
    for (std::size_t i = 0; i < scripts_.size(); ++i) {
        if (scripts_[i].globalNumber) globalAt_.emplace(*scripts_[i].globalNumber, i);
    }
}

ScriptPages::~ScriptPages() {
    if (startsFd_ >= 0) ::close(startsFd_);
}

bool ScriptPages::open() {
    // In memory, shared with the workers through the one open file they inherit.
    startsFd_ = ::memfd_create("scriptsplit-starts", MFD_CLOEXEC);
    if (startsFd_ < 0) return false;
    const int flags = ::fcntl(startsFd_, F_GETFL);
    return flags >= 0 && ::fcntl(startsFd_, F_SETFL, flags | O_APPEND) == 0;
}

std::span<const char* const> ScriptPages::extensions() const {
    if (graphs_ != nullptr) return pictureExtensions;
    return pageExtensions;
}

bool ScriptPages::write(std::size_t index, int folderFd, Bytes block, std::string_view text, int status,
                        std::span<const std::int32_t> started, PictureNote& picture, const char*& failedExtension) {
    const PagedScript& s = scripts_[index];
    bool drawn = false;
    if (graphs_ != nullptr && !graphs_->draw(index, folderFd, block, picture, drawn, failedExtension)) return false;
    // `started`: the global scripts this one starts with a constant number, as the
    // decoder's own tables know them (the calls whose descriptors take a script number):
    // the cross-reference is made of these, never of the printed text.
    records_.clear();
    for (const std::int32_t number : started) {
        if (number >= 0) records_.push_back({static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(number)});
    }
    // All of a script's records in one append. pwrite, not write: the descriptor is shared
    // by every worker, and write(2) would make them queue for its one file position
    // (with O_APPEND the offset is ignored and the append stays whole).
    const std::size_t recordBytes = records_.size() * sizeof(StartRecord);
    if (recordBytes != 0 && ::pwrite(startsFd_, records_.data(), recordBytes, 0) != static_cast<ssize_t>(recordBytes)) {
        return false;
    }
    placeStarts(text, started, starts_);
    PageFacts facts;
    facts.title = s.folder + "/" + s.name;
    facts.kind = s.kind;
    facts.room = s.room;
    facts.number = s.number;
    facts.offset = s.offset;
    facts.size = s.size;
    facts.status = status;
    facts.dataFile = dataFile_;
    facts.txtName = s.name + ".txt";
    if (graphs_ != nullptr) facts.graphLine = graphParagraph(s.name, drawn);
    page_.clear();
    appendPageHead(page_, facts);
    const PageLinks links{&globalAt_, &scripts_};
    appendCode(page_, text, starts_, pageOfGlobal, &links);
    appendPageAfterCode(page_, facts);
    // A global script's page ends with its "started from" list, added once every script
    // is known; the others end here.
    if (!s.globalNumber) page_ += pageEnd;
    const std::string name = s.name + ".html";
    if (writeNew(folderFd, name.c_str(), page_)) return true;
    // The page is the script's last file: what was drawn for it goes with it.
    const int failure = errno;
    if (graphs_ != nullptr) {
        for (const char* extension : {".dot", ".svg"}) ::unlinkat(folderFd, (s.name + extension).c_str(), 0);
    }
    failedExtension = ".html";
    errno = failure;
    return false;
}

bool ScriptPages::finish(int treeFd, std::span<const int> statuses, std::span<const char> written,
                         const std::string& version, const std::string& counts, std::string& failedPath) {
    // Who starts whom: the records of every worker, sorted by the started number and
    // then by the starting script's place in the data file, each pair once (a share done
    // again after its worker died notes its starts again).
    std::vector<StartRecord> records;
    struct stat info {};
    if (::fstat(startsFd_, &info) == 0 && info.st_size > 0) {
        records.resize(static_cast<std::size_t>(info.st_size) / sizeof(StartRecord));
        const ssize_t got = ::pread(startsFd_, records.data(), records.size() * sizeof(StartRecord), 0);
        records.resize(got > 0 ? static_cast<std::size_t>(got) / sizeof(StartRecord) : 0);
    }
    std::erase_if(records, [&](const StartRecord& r) { return r.from >= scripts_.size(); });
    auto byNumber = [](const StartRecord& a, const StartRecord& b) {
        return a.number != b.number ? a.number < b.number : a.from < b.from;
    };
    // The records of the numbers of one share (number % shares == share), sorted: a big
    // game notes a million starts, which each worker sorts only its share of.
    std::vector<StartRecord> sorted;
    auto sortShare = [&](std::size_t share, std::size_t shares) {
        sorted.clear();
        for (const StartRecord& r : records) {
            if (r.number % shares == share) sorted.push_back(r);
        }
        std::sort(sorted.begin(), sorted.end(), byNumber);
        sorted.erase(std::unique(sorted.begin(), sorted.end(),
                                 [](const StartRecord& a, const StartRecord& b) { return a.number == b.number && a.from == b.from; }),
                     sorted.end());
    };
    std::vector<std::size_t> globals;
    for (std::size_t i = 0; i < scripts_.size(); ++i) {
        if (scripts_[i].globalNumber && written[i]) globals.push_back(i);
    }
    auto appendList = [&](std::size_t i, ListSlot& slot) {
        const PagedScript& s = scripts_[i];
        std::vector<Starter> starters;
        // Only the script listed first under a number has the list: a second script of
        // the same number is not what a start of that number reaches.
        const auto first = globalAt_.find(*s.globalNumber);
        if (first != globalAt_.end() && first->second == i) {
            auto at = std::lower_bound(sorted.begin(), sorted.end(), StartRecord{0, *s.globalNumber}, byNumber);
            for (; at != sorted.end() && at->number == *s.globalNumber; ++at) {
                const PagedScript& f = scripts_[at->from];
                starters.push_back({f.folder + "/" + f.name, "../" + f.folder + "/" + f.name + ".html"});
            }
        }
        const std::string path = s.folder + "/" + s.name + ".html";
        const int fd = ::openat(treeFd, path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        int failure = fd < 0 ? errno : 0;
        if (fd >= 0) {
            // A list cut short by a worker that died is cut off again before it is redone.
            struct stat page {};
            if (slot.state == ListSlot::Started && ::ftruncate(fd, slot.sizeBefore) != 0) failure = errno;
            if (failure == 0 && ::fstat(fd, &page) != 0) failure = errno;
            if (failure == 0) {
                slot.sizeBefore = page.st_size;
                std::atomic_signal_fence(std::memory_order_release);
                slot.state = ListSlot::Started;
                if (!common::writeAll(fd, bytesOf(startedFromSection(starters)))) failure = errno;
            }
            if (::close(fd) != 0 && failure == 0) failure = errno;
        }
        slot.error = failure;
        std::atomic_signal_fence(std::memory_order_release);
        slot.state = failure == 0 ? ListSlot::Done : ListSlot::Failed;
    };
    // The lists of a big game run to tens of megabytes: written by workers, each a share
    // of the pages, their progress in memory shared with this process, which finishes
    // what a worker that died left.
    const std::size_t count = globals.size();
    const std::size_t workers = std::min<std::size_t>({common::processorCount(), 16, (count + 63) / 64});
    const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(ListSlot);
    void* shared = workers > 1 ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)
                               : MAP_FAILED;
    std::vector<ListSlot> local;
    ListSlot* slots = nullptr;
    if (shared != MAP_FAILED) {
        slots = static_cast<ListSlot*>(shared);  // zero pages: every state NotStarted
        std::vector<common::ChildProcess> children(workers);
        for (std::size_t k = 0; k < workers; ++k) {
            const pid_t pid = common::forkChild(children[k]);
            if (pid == 0) {
                // Shared out by number, so each worker needs its own numbers' records only.
                sortShare(k, workers);
                for (std::size_t j = 0; j < count; ++j) {
                    if (*scripts_[globals[j]].globalNumber % workers != k) continue;
                    appendList(globals[j], slots[j]);
                    if (slots[j].state == ListSlot::Failed) break;
                }
                ::_exit(0);
            }
            if (pid < 0) break;
        }
        for (common::ChildProcess& child : children) {
            int waitStatus = 0;
            if (child.pid > 0) common::waitChild(child, waitStatus);
        }
    } else {
        local.resize(count);
        slots = local.data();
    }
    bool allSorted = false;
    for (std::size_t j = 0; j < count; ++j) {
        if (slots[j].state != ListSlot::Done && slots[j].state != ListSlot::Failed) {
            if (!allSorted) sortShare(0, 1);
            allSorted = true;
            appendList(globals[j], slots[j]);
        }
        if (slots[j].state == ListSlot::Failed) {
            const int failure = slots[j].error;
            if (shared != MAP_FAILED) ::munmap(shared, bytes);
            failedPath = scripts_[globals[j]].folder + "/" + scripts_[globals[j]].name + ".html";
            errno = failure;
            return false;
        }
    }
    if (shared != MAP_FAILED) ::munmap(shared, bytes);

    IndexFacts facts;
    facts.dataFile = dataFile_;
    facts.version = version;
    facts.counts = counts;
    for (std::size_t i = 0; i < scripts_.size(); ++i) {
        if (!written[i]) continue;
        const PagedScript& s = scripts_[i];
        IndexRow row{s.kind, s.room, s.number, s.offset, s.size, statuses[i], s.folder + "/" + s.name + ".html",
                     s.folder + "/" + s.name};
        if (s.kind == "global") {
            facts.globals.push_back(std::move(row));
            continue;
        }
        const std::string heading = "Room " + s.room + " (" + s.folder + ")";
        if (facts.rooms.empty() || facts.rooms.back().first != heading) facts.rooms.push_back({heading, {}});
        facts.rooms.back().second.push_back(std::move(row));
    }
    if (!writeNew(treeFd, "style.css", styleSheet)) {
        failedPath = "style.css";
        return false;
    }
    if (!writeNew(treeFd, "index.html", indexPage(facts))) {
        failedPath = "index.html";
        return false;
    }
    return true;
}

}  // namespace gamefiles
