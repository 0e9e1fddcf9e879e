#include "gamefiles/html_pages.h"

#include <array>
#include <cstdio>

namespace gamefiles {
namespace {

// What each byte is to the tokens of the code, looked up once per byte: the pages of a
// big game are made of hundreds of megabytes of text.
enum CharClass : std::uint8_t { Plain = 0, NameStart = 1, Digit = 2, Quote = 4, Escaped = 8 };
constexpr auto charClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') t[c] = NameStart;
        else if (c >= '0' && c <= '9') t[c] = Digit;
        else if (c == '"') t[c] = Quote;
        else if (c == '&' || c == '<' || c == '>' || c == '\'' || c >= 0x7F || (c < 0x20 && c != '\n' && c != '\t'))
            t[c] = Escaped;
    }
    return t;
}();
std::uint8_t classOf(char c) { return charClasses[static_cast<unsigned char>(c)]; }
bool isDigit(char c) { return classOf(c) == Digit; }
bool isNamePart(char c) { return (classOf(c) & (NameStart | Digit)) != 0; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }

// The words that open, divide and end blocks in the decoded text.
bool isKeyword(std::string_view word) {
    if (word.size() < 2 || word.size() > 8) return false;
    switch (word[0]) {
        case 'i': return word == "if";
        case 'e': return word == "else";
        case 'w': return word == "while";
        case 'd': return word == "do" || word == "default";
        case 's': return word == "switch";
        case 'c': return word == "case" || word == "continue";
        case 'b': return word == "break";
        case 't': return word == "try";
        case 'o': return word == "override";
        case 'E': return word == "END";
        default: return false;
    }
}

void appendNumberText(std::string& out, std::size_t n) { out += std::to_string(n); }

void appendRow(std::string& out, const IndexRow& r) {
    out += "<tr><td>";
    appendEscaped(out, r.kind);
    out += "</td><td>";
    appendEscaped(out, r.room);
    out += "</td><td>";
    appendEscaped(out, r.number);
    out += "</td><td>";
    appendNumberText(out, r.offset);
    out += "</td><td>";
    appendNumberText(out, r.size);
    out += r.status == 0 ? "</td><td>0" : "</td><td class=\"bad\">";
    if (r.status != 0) out += std::to_string(r.status);
    out += "</td><td><a href=\"";
    appendEscaped(out, r.page);
    out += "\">";
    appendEscaped(out, r.title);
    out += "</a></td></tr>\n";
}

void appendTable(std::string& out, std::string_view heading, const std::vector<IndexRow>& rows) {
    out += "<h2>";
    appendEscaped(out, heading);
    out += "</h2>\n<table>\n<tr><th>kind</th><th>room</th><th>number</th><th>offset</th><th>size</th>"
           "<th>status</th><th>script</th></tr>\n";
    for (const IndexRow& r : rows) appendRow(out, r);
    out += "</table>\n";
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const char* entity = nullptr;
        char numeric[12];
        switch (b) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&#39;"; break;
            default:
                if (b >= 0x20 && b < 0x7F) continue;
                if (b == '\n' || b == '\t') continue;
                // Bytes from 0x80 as the characters of the same numbers; controls (and
                // DEL) as the pictures that name them, so they show and steer nothing.
                std::snprintf(numeric, sizeof numeric, "&#x%X;", b >= 0x80 ? b : b == 0x7F ? 0x2421u : 0x2400u + b);
                entity = numeric;
        }
        out.append(text.data() + plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

void appendCode(std::string& out, std::string_view text, std::span<const ScriptStart> starts, PageOfScript pageOf,
                const void* context) {
    using namespace std::string_view_literals;
    // The pages of a big game are hundreds of megabytes: one pass, and the tokens that
    // cannot hold a byte to escape (columns, digits, names) are copied as they stand.
    out.reserve(out.size() + text.size() + text.size() / 2);
    auto put = [&](std::string_view v) { out.append(v.data(), v.size()); };
    std::size_t lineNumber = 0;
    std::size_t nextStart = 0;  // starts are in line order
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        while (nextStart < starts.size() && starts[nextStart].line < lineNumber) ++nextStart;
        std::uint64_t linked = 0;  // of the line's starts, by their place after nextStart
        std::size_t i = 0;
        // The columns, "[0012] " and "(5F)" or "(**)", in one element.
        if (line.size() >= 6 && line[0] == '[' && line[5] == ']' && isHex(line[1]) && isHex(line[2]) &&
            isHex(line[3]) && isHex(line[4])) {
            i = 6;
            if (i < line.size() && line[i] == ' ') ++i;
        }
        if (line.size() >= i + 4 && line[i] == '(' && line[i + 3] == ')' &&
            ((isHex(line[i + 1]) && isHex(line[i + 2])) || (line[i + 1] == '*' && line[i + 2] == '*'))) {
            i += 4;
        }
        if (i > 0) {
            put("<u>"sv);
            put(line.substr(0, i));
            put("</u>"sv);
        }
        // Names, blanks and operators are copied as they stand, in runs as long as they
        // last; only the tokens that take markup, and the bytes to escape, end a run.
        std::size_t run = i;
        auto flush = [&](std::size_t upto) {
            if (upto > run) put(line.substr(run, upto - run));
        };
        while (i < line.size()) {
            const std::uint8_t k = classOf(line[i]);
            std::size_t j = i + 1;
            if (k == Plain) {
                i = j;
                continue;
            }
            if (k == NameStart) {
                while (j < line.size() && isNamePart(line[j])) ++j;
                const std::string_view word = line.substr(i, j - i);
                if (isKeyword(word)) {
                    flush(i);
                    put("<em>"sv);
                    put(word);
                    put("</em>"sv);
                    run = j;
                }
                i = j;
                continue;
            }
            flush(i);
            if (k == Quote) {
                // The message's own quotes end it; nothing inside is escaped by the decoder.
                while (j < line.size() && line[j] != '"') ++j;
                if (j < line.size()) ++j;
                put("<b>"sv);
                appendEscaped(out, line.substr(i, j - i));
                put("</b>"sv);
            } else if (k == Digit) {
                while (j < line.size() && isDigit(line[j])) ++j;
                const std::string_view digits = line.substr(i, j - i);
                // Each start links the first number of its value on its line that no
                // other start took.
                std::optional<std::string> page;
                for (std::size_t s = nextStart; s < starts.size() && s - nextStart < 64 && starts[s].line == lineNumber; ++s) {
                    const std::uint64_t bit = std::uint64_t{1} << (s - nextStart);
                    if ((linked & bit) == 0 && std::to_string(starts[s].number) == digits) {
                        linked |= bit;
                        page = pageOf(starts[s].number, context);
                        break;
                    }
                }
                if (page) {
                    put("<a href=\""sv);
                    appendEscaped(out, *page);
                    put("\">"sv);
                    put(digits);
                    put("</a>"sv);
                } else {
                    put("<i>"sv);
                    put(digits);
                    put("</i>"sv);
                }
            } else {
                appendEscaped(out, line.substr(i, 1));
            }
            run = j;
            i = j;
        }
        flush(line.size());
        if (end < text.size()) out += '\n';
        pos = end + 1;
        ++lineNumber;
    }
}

const char pageEnd[] = "</body>\n</html>\n";

void appendPageHead(std::string& out, const PageFacts& f) {
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    appendEscaped(out, f.title);
    out += " - ";
    appendEscaped(out, f.dataFile);
    // The page sits one folder down: the style sheet and the index are one level up.
    out += "</title>\n<link rel=\"stylesheet\" href=\"../style.css\">\n</head>\n<body>\n"
           "<p class=\"nav\"><a href=\"../index.html\">all scripts</a> | <a href=\"";
    appendEscaped(out, f.txtName);
    out += "\">plain text</a></p>\n<h1>";
    appendEscaped(out, f.title);
    out += "</h1>\n<p class=\"facts\">";
    appendEscaped(out, f.kind);
    out += " script, room ";
    appendEscaped(out, f.room);
    out += ", number ";
    appendEscaped(out, f.number);
    out += ", offset ";
    appendNumberText(out, f.offset);
    out += ", size ";
    appendNumberText(out, f.size);
    out += ", decoded with status ";
    out += std::to_string(f.status);
    out += "</p>\n<pre class=\"code\">";
}

std::string graphParagraph(std::string_view name, bool drawn) {
    std::string out;
    if (drawn) {
        out += "<h2>Control flow</h2>\n<p><img class=\"graph\" src=\"";
        appendEscaped(out, name);
        out += ".svg\" alt=\"the control-flow graph of ";
        appendEscaped(out, name);
        out += "\"></p>\n";
        return out;
    }
    out += "<h2>Control flow</h2>\n<p class=\"graph\">The control-flow graph is in <a href=\"";
    appendEscaped(out, name);
    out += ".dot\">";
    appendEscaped(out, name);
    out += ".dot</a>; Graphviz's <code>dot -Tsvg</code> would draw it.</p>\n";
    return out;
}

void appendPageAfterCode(std::string& out, const PageFacts& f) {
    out += "</pre>\n";
    out += f.graphLine;
}

std::string startedFromSection(std::span<const Starter> starters) {
    std::string out;
    // A page with no starters says nothing: a start with a computed number is not known.
    if (!starters.empty()) {
        out += "<h2>Started from</h2>\n<ul class=\"from\">\n";
        for (const Starter& s : starters) {
            out += "<li><a href=\"";
            appendEscaped(out, s.page);
            out += "\">";
            appendEscaped(out, s.title);
            out += "</a></li>\n";
        }
        out += "</ul>\n";
    }
    out += pageEnd;
    return out;
}

std::string indexPage(const IndexFacts& f) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    appendEscaped(out, f.dataFile);
    out += " - scripts</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n<h1>";
    appendEscaped(out, f.dataFile);
    out += "</h1>\n<p class=\"facts\">";
    appendEscaped(out, f.version);
    out += "</p>\n<p class=\"facts\">";
    appendEscaped(out, f.counts);
    out += "</p>\n<p class=\"nav\"><a href=\"scripts.tsv\">scripts.tsv</a></p>\n";
    for (const auto& [heading, rows] : f.rooms) appendTable(out, heading, rows);
    if (!f.globals.empty()) appendTable(out, "Global scripts", f.globals);
    out += pageEnd;
    return out;
}

const char styleSheet[] =
    "body { font-family: sans-serif; margin: 1em 2em; color: #222; background: #fff; }\n"
    "table { border-collapse: collapse; margin-bottom: 1.5em; }\n"
    "th, td { border: 1px solid #ccc; padding: 0.15em 0.6em; text-align: left; }\n"
    "td.bad { color: #b00; font-weight: bold; }\n"
    "pre.code { font-family: monospace; background: #f7f7f4; padding: 0.8em; border: 1px solid #ddd;"
    " overflow-x: auto; }\n"
    // The code's tokens: names in the code's own colour, then the columns, strings,
    // numbers, the words of the structures, and the numbers of started scripts.
    "pre.code { color: #001080; }\n"
    "pre.code u { text-decoration: none; color: #999; }\n"
    "pre.code b { font-weight: normal; color: #a31515; }\n"
    "pre.code i { font-style: normal; color: #098658; }\n"
    "pre.code em { font-style: normal; font-weight: bold; color: #0000c0; }\n"
    "pre.code a { color: #098658; text-decoration: underline; }\n"
    ".facts, .nav { color: #555; }\n"
    "img.graph { max-width: 100%; border: 1px solid #ddd; }\n";

}  // namespace gamefiles
