#pragma once
// The pages of a run with --html: each script's page is written by the worker that
// decodes it, beside its .txt; the calls that start global scripts are noted on the way,
// and once every script is done the "started from" list is added to each global
// script's page (by workers again, each a share of the pages), and the main process
// writes index.html and style.css at the top of the tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gamefiles/decode_pool.h"
#include "gamefiles/html_pages.h"
#include "gamefiles/script_graphs.h"

namespace gamefiles {

// What the tree lists of one script, known before it is decoded.
struct PagedScript {
    std::string folder;  // "global" or the room's folder
    std::string name;    // without extension
    std::string kind;
    std::string room;
    std::string number;  // "-" where it has none
    std::optional<std::uint32_t> globalNumber;  // a global script's number, from the index or by order
    std::size_t offset = 0;
    std::size_t size = 0;
};

// One start, as the workers note it: script `from` starts global script `number`. A
// script's records go in one append to a shared descriptor, so the notes of the
// workers never mix.
struct StartRecord {
    std::uint32_t from;
    std::uint32_t number;
};

class ScriptPages final : public ScriptExtras {
public:
    // `scripts` in the order of the pending list; the object must outlive the decoding.
    // With `graphs`, each page shows the script's picture where it was drawn, or links
    // to its .dot.
    ScriptPages(std::vector<PagedScript> scripts, std::string dataFile, ScriptGraphs* graphs = nullptr);
    ~ScriptPages() override;
    ScriptPages(const ScriptPages&) = delete;
    ScriptPages& operator=(const ScriptPages&) = delete;

    // False, errno set, when the note of the starts cannot be made.
    bool open();

    bool write(std::size_t index, int folderFd, Bytes block, std::string_view text, int status,
               std::span<const std::int32_t> started, PictureNote& picture, const char*& failedExtension) override;
    std::span<const char* const> extensions() const override;

    // After the decoding: the "started from" lists, index.html and style.css. `statuses`
    // and `written` by script; `version` and `counts` for the index's head. False, errno
    // set and `failedPath` naming the file, when one could not be written.
    bool finish(int treeFd, std::span<const int> statuses, std::span<const char> written, const std::string& version,
                const std::string& counts, std::string& failedPath);

private:
    std::vector<PagedScript> scripts_;
    std::string dataFile_;
    ScriptGraphs* graphs_;
    std::unordered_map<std::uint32_t, std::size_t> globalAt_;  // number -> script, its first
    int startsFd_ = -1;  // records of {script, started number}, appended by every worker
    std::string page_;   // kept from script to script in a worker
    std::vector<ScriptStart> starts_;
    std::vector<StartRecord> records_;  // of the script being written
};

}  // namespace gamefiles
