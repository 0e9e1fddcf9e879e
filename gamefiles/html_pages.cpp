#include "gamefiles/html_pages.h"

#include <cstdio>

namespace gamefiles {
namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNamePart(char c) { return isNameStart(c) || isDigit(c); }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }

// The words that open, divide and end blocks in the decoded text.
bool isKeyword(std::string_view word) {
    for (const std::string_view k : {"if", "else", "while", "do", "switch", "case", "default", "break", "continue",
                                     "try", "override", "END"}) {
        if (word == k) return true;
    }
    return false;
}

void appendSpan(std::string& out, const char* cls, std::string_view text) {
    out += "<span class=\"";
    out += cls;
    out += "\">";
    appendEscaped(out, text);
    out += "</span>";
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
    std::size_t lineNumber = 0;
    std::size_t nextStart = 0;  // starts are in line order
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        while (nextStart < starts.size() && starts[nextStart].line < lineNumber) ++nextStart;
        std::size_t firstStart = nextStart;
        std::size_t i = 0;
        // The columns: "[0012] " and "(5F) " or "(**) ".
        if (line.size() >= 6 && line[0] == '[' && line[5] == ']' && isHex(line[1]) && isHex(line[2]) &&
            isHex(line[3]) && isHex(line[4])) {
            appendSpan(out, "o", line.substr(0, 6));
            i = 6;
            if (i < line.size() && line[i] == ' ') out += line[i++];
        }
        if (line.size() >= i + 4 && line[i] == '(' && line[i + 3] == ')' &&
            ((isHex(line[i + 1]) && isHex(line[i + 2])) || (line[i + 1] == '*' && line[i + 2] == '*'))) {
            appendSpan(out, "c", line.substr(i, 4));
            i += 4;
        }
        while (i < line.size()) {
            const char c = line[i];
            std::size_t j = i + 1;
            if (c == '"') {
                // The message's own quotes end it; nothing inside is escaped by the decoder.
                while (j < line.size() && line[j] != '"') ++j;
                if (j < line.size()) ++j;
                appendSpan(out, "s", line.substr(i, j - i));
            } else if (isNameStart(c)) {
                while (j < line.size() && isNamePart(line[j])) ++j;
                const std::string_view word = line.substr(i, j - i);
                appendSpan(out, isKeyword(word) ? "k" : "n", word);
            } else if (isDigit(c)) {
                while (j < line.size() && isDigit(line[j])) ++j;
                const std::string_view digits = line.substr(i, j - i);
                // The started script's number, the first time it stands on its line.
                std::optional<std::string> page;
                for (std::size_t k = firstStart; k < starts.size() && starts[k].line == lineNumber && !page; ++k) {
                    if (std::to_string(starts[k].number) == digits) {
                        page = pageOf(starts[k].number, context);
                        if (k == firstStart) ++firstStart;
                    }
                }
                if (page) {
                    out += "<a class=\"d\" href=\"";
                    appendEscaped(out, *page);
                    out += "\">";
                    appendEscaped(out, digits);
                    out += "</a>";
                } else {
                    appendSpan(out, "d", digits);
                }
            } else {
                while (j < line.size() && line[j] != '"' && !isNameStart(line[j]) && !isDigit(line[j])) ++j;
                appendEscaped(out, line.substr(i, j - i));
            }
            i = j;
        }
        if (end < text.size()) out += '\n';
        pos = end + 1;
        ++lineNumber;
    }
}

const char pageEnd[] = "</body>\n</html>\n";

void appendPageStart(std::string& out, const PageFacts& f, std::string_view code) {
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
    out += code;
    out += "</pre>\n";
    out += f.graphLine;
}

std::string startedFromSection(std::span<const Starter> starters) {
    std::string out = "<h2>Started from</h2>\n";
    if (starters.empty()) {
        out += "<p>No script of this game starts it with a constant number.</p>\n";
    } else {
        out += "<ul class=\"from\">\n";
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
    ".o { color: #888; }\n"   // offsets
    ".c { color: #aaa; }\n"   // opcodes
    ".s { color: #a31515; }\n"  // strings
    ".d { color: #098658; }\n"  // numbers
    ".n { color: #001080; }\n"  // names
    ".k { color: #0000c0; font-weight: bold; }\n"  // the words of the structures
    "a.d { text-decoration: underline; }\n"
    ".facts, .nav { color: #555; }\n"
    "img.graph { max-width: 100%; border: 1px solid #ddd; }\n";

}  // namespace gamefiles
