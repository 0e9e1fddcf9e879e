#include "gamefiles/script_pages.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "decompiler/structure.h"
#include "gamefiles/output_tree.h"

namespace gamefiles {
namespace {

constexpr const char* pageExtensions[] = {".html"};

// One start, as the workers note it: script `from` starts global script `number`. Eight
// bytes in one write(2) on a shared descriptor, so the notes of the workers never mix.
struct StartRecord {
    std::uint32_t from;
    std::uint32_t number;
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
void placeStarts(std::string_view text, const std::vector<std::int32_t>& started, std::vector<ScriptStart>& starts) {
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

ScriptPages::ScriptPages(std::vector<PagedScript> scripts, std::string dataFile,
                         const decompiler::DecoderOptions& options)
    : scripts_(std::move(scripts)), dataFile_(std::move(dataFile)), options_(options) {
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

std::span<const char* const> ScriptPages::extensions() const { return pageExtensions; }

bool ScriptPages::write(std::size_t index, int folderFd, Bytes block, std::string_view text, int status) {
    const PagedScript& s = scripts_[index];
    // The global scripts this one starts with a constant number, as the decoder's own
    // tables know them (the calls whose descriptors take a script number): the
    // cross-reference is made of these, never of the printed text.
    const std::vector<std::int32_t> started = decompiler::startedScripts(block, options_);
    for (const std::int32_t number : started) {
        if (number < 0) continue;
        const StartRecord record{static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(number)};
        if (::write(startsFd_, &record, sizeof record) != static_cast<ssize_t>(sizeof record)) return false;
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
    page_.clear();
    appendPageHead(page_, facts);
    const PageLinks links{&globalAt_, &scripts_};
    appendCode(page_, text, starts_, pageOfGlobal, &links);
    appendPageAfterCode(page_, facts);
    // A global script's page ends with its "started from" list, added once every script
    // is known; the others end here.
    if (!s.globalNumber) page_ += pageEnd;
    const std::string name = s.name + ".html";
    return writeNew(folderFd, name.c_str(), page_);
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
    std::sort(records.begin(), records.end(), byNumber);
    records.erase(std::unique(records.begin(), records.end(),
                              [](const StartRecord& a, const StartRecord& b) { return a.number == b.number && a.from == b.from; }),
                  records.end());
    for (std::size_t i = 0; i < scripts_.size(); ++i) {
        const PagedScript& s = scripts_[i];
        if (!s.globalNumber || !written[i]) continue;
        std::vector<Starter> starters;
        // Only the script listed first under a number has the list: a second script of
        // the same number is not what a start of that number reaches.
        const auto first = globalAt_.find(*s.globalNumber);
        if (first != globalAt_.end() && first->second == i) {
            auto at = std::lower_bound(records.begin(), records.end(), StartRecord{0, *s.globalNumber}, byNumber);
            for (; at != records.end() && at->number == *s.globalNumber; ++at) {
                const PagedScript& f = scripts_[at->from];
                starters.push_back({f.folder + "/" + f.name, "../" + f.folder + "/" + f.name + ".html"});
            }
        }
        const std::string path = s.folder + "/" + s.name + ".html";
        const int fd = ::openat(treeFd, path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        int failure = fd < 0 ? errno : 0;
        if (fd >= 0) {
            if (!common::writeAll(fd, bytesOf(startedFromSection(starters)))) failure = errno;
            if (::close(fd) != 0 && failure == 0) failure = errno;
        }
        if (failure != 0) {
            failedPath = path;
            errno = failure;
            return false;
        }
    }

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
