#pragma once
// The browsable form of a run: index.html at the top of the tree, one page beside each
// script's .txt, and style.css. Plain static files: no script, no server, no network,
// every link relative, so the tree works opened from disk. Every byte that comes from
// the game (message texts, names of files) is escaped on its way into a page, so no
// text of a game can make markup; the pages themselves are plain ASCII.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gamefiles {

// A call in a script's text that starts a global script with a constant number: the
// line it stands on (from 0) and the number.
struct ScriptStart {
    std::size_t line = 0;
    std::uint32_t number = 0;
};

// Appends `text` escaped for HTML text and attribute values: & < > " ' as entities,
// bytes from 0x80 as the Latin-1 characters of the same numbers, control bytes (other
// than newline and tab) as the Unicode pictures of the controls.
void appendEscaped(std::string& out, std::string_view text);

// Appends a script's decoded text (as retrace6 prints it) for a <pre class="code">: the
// offset and opcode columns in <u>, strings in <b>, numbers in <i>, the words of the
// structures in <em>, names as they are (the style sheet tells them apart), and, on each
// line of `starts`, the started script's number as a link to its page where `pageOf`
// knows one (nothing: the script is not in the game).
// `pageOf` gives the page's path relative to the page being written.
using PageOfScript = std::optional<std::string> (*)(std::uint32_t number, const void* context);
void appendCode(std::string& out, std::string_view text, std::span<const ScriptStart> starts, PageOfScript pageOf,
                const void* context);

// What heads a script's page.
struct PageFacts {
    std::string title;      // "room-004/entry", the path without extension
    std::string kind;       // "global", "local", ...
    std::string room;       // its number, as scripts.tsv lists it
    std::string number;     // "-" where it has none
    std::size_t offset = 0;
    std::size_t size = 0;
    int status = 0;
    std::string dataFile;   // as given on the command line
    std::string txtName;    // "entry.txt", beside the page
    std::string graphLine;  // a paragraph's HTML about the picture, or empty for none
};

// The paragraph of a script's page about its control-flow graph: the picture NAME.svg
// beside the page where it was drawn, else a link to NAME.dot and what would draw it.
std::string graphParagraph(std::string_view name, bool drawn);

// A script's page: its head up to the opening of the code, then the code (appendCode),
// then what follows it; a global script's page ends with startedFromSection(), any
// other with pageEnd.
void appendPageHead(std::string& out, const PageFacts& facts);
void appendPageAfterCode(std::string& out, const PageFacts& facts);
extern const char pageEnd[];

// One row of the "started from" list: the starting script's title and its page,
// relative to the started script's page.
struct Starter {
    std::string title;
    std::string page;
};
std::string startedFromSection(std::span<const Starter> starters);

// index.html: the game, then one table per room and one of the global scripts.
struct IndexRow {
    std::string kind, room, number;
    std::size_t offset = 0, size = 0;
    int status = 0;
    std::string page;  // relative to the top of the tree
    std::string title;
};
struct IndexFacts {
    std::string dataFile;
    std::string version;  // "version 7, from the index"
    std::string counts;   // the summary line's counts
    std::vector<std::pair<std::string, std::vector<IndexRow>>> rooms;  // {heading, rows}
    std::vector<IndexRow> globals;
};
std::string indexPage(const IndexFacts& facts);

// The one style sheet, at the top of the tree.
extern const char styleSheet[];

}  // namespace gamefiles
