#pragma once
// The grammar of stored descriptor strings, read independently of the table code,
// for the tables' shape tests.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace descriptorgrammar {

using namespace std::string_view_literals;

// ---- The grammar of decompiler/descriptor.h, read independently of the interpreter ----

struct Entry {
    unsigned selector = 0;
    std::string letters;
    std::string name;
};

struct Parsed {
    std::string prefix;  // the text after "m"; empty when there is none
    bool pushesResult = false;
    char form = 0;  // 0 for plain, else 'x' or 'y'
    std::string ownName;
    std::string letters, name;  // plain form
    std::vector<Entry> entries;
};

inline std::string splitSignature(std::string_view sig, std::string& letters, std::string& name) {
    const std::size_t bar = sig.find('|');
    if (bar == std::string_view::npos) return "signature without '|'";
    letters = sig.substr(0, bar);
    name = sig.substr(bar + 1);
    for (char c : letters)
        if (std::string_view("pzlswj").find(c) == std::string_view::npos)
            return std::string("letter '") + c + "' is no argument letter";
    if (name.empty()) return "empty name";
    for (char c : name)
        if (c < 0x21 || c > 0x7E || c == ',' || c == '|') return "name '" + name + "' holds a bad character";
    return "";
}

// Returns the first fault found, or "" when `d` is a well-formed stored descriptor.
inline std::string parseDescriptor(std::string_view d, Parsed& out) {
    std::size_t at = 0;
    auto textToNul = [&](std::string& into) {
        const std::size_t nul = d.find('\0', at);
        if (nul == std::string_view::npos) return false;
        into = d.substr(at, nul - at);
        at = nul + 1;
        return !into.empty();
    };
    if (at < d.size() && d[at] == 'm') {
        ++at;
        if (!textToNul(out.prefix)) return "prefix not ended by NUL";
        if (at >= d.size() || d[at] != 'x') return "prefix not followed by an x head";
    }
    if (at < d.size() && d[at] == 'r') {
        out.pushesResult = true;
        ++at;
    }
    if (at >= d.size()) return "no signature";
    if (d[at] == 'x' || d[at] == 'y') {
        out.form = d[at++];
        if (!textToNul(out.ownName)) return "head name not ended by NUL";
        std::set<unsigned> seen;
        for (;;) {
            if (at >= d.size()) return "entry list not ended by NUL";
            Entry e;
            e.selector = static_cast<unsigned char>(d[at++]);
            if (e.selector == 0 || e.selector == ',') return "selector NUL or ','";
            if (!seen.insert(e.selector).second) return "selector " + std::to_string(e.selector) + " twice";
            const std::size_t end = d.find_first_of(",\0"sv, at);
            if (end == std::string_view::npos) return "entry list not ended by NUL";
            if (std::string fault = splitSignature(d.substr(at, end - at), e.letters, e.name); !fault.empty())
                return fault;
            out.entries.push_back(e);
            at = end + 1;
            if (d[end] == '\0') break;
        }
    } else {
        const std::size_t nul = d.find('\0', at);
        if (nul == std::string_view::npos) return "plain descriptor not ended by NUL";
        if (std::string fault = splitSignature(d.substr(at, nul - at), out.letters, out.name); !fault.empty())
            return fault;
        at = nul + 1;
    }
    if (at != d.size()) return "bytes after the final NUL";
    return "";
}

inline Parsed parsed(std::string_view d) {
    Parsed p;
    EXPECT_EQ(parseDescriptor(d, p), "") << "in '" << d << "'";
    return p;
}

inline const Entry* findEntry(const Parsed& p, unsigned selector) {
    for (const Entry& e : p.entries)
        if (e.selector == selector) return &e;
    return nullptr;
}


// Every use of the letter "z" in a table, as "opcode name" or "opcode:selector name".
inline std::set<std::string> zUses(std::optional<std::string_view> (*lookup)(std::uint8_t)) {
    std::set<std::string> found;
    for (int b = 0; b < 256; ++b) {
        const auto d = lookup(static_cast<std::uint8_t>(b));
        if (!d) continue;
        const Parsed p = parsed(*d);
        if (p.letters.find('z') != std::string::npos) found.insert(std::to_string(b) + " " + p.name);
        for (const Entry& e : p.entries)
            if (e.letters.find('z') != std::string::npos)
                found.insert(std::to_string(b) + ":" + std::to_string(e.selector) + " " + e.name);
    }
    return found;
}

// An entry list as "41 pp|XY" lines, selector in hex, in the order stored.
inline std::vector<std::string> entryListing(const Parsed& p) {
    std::vector<std::string> list;
    for (const Entry& e : p.entries) {
        char sel[4];
        std::snprintf(sel, sizeof sel, "%02X", e.selector);
        list.push_back(std::string(sel) + " " + e.letters + "|" + e.name);
    }
    return list;
}

// One expected name: a plain descriptor's (selector 0) or an entry's.
struct NameCase {
    std::uint8_t opcode;
    unsigned selector;  // 0 for a plain descriptor
    std::string_view letters;
    std::string_view name;
};

inline void expectNames(const std::vector<NameCase>& cases, Parsed (*parse)(std::uint8_t)) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.opcode) << ":" << c.selector);
        const Parsed p = parse(c.opcode);
        if (c.selector == 0) {
            EXPECT_EQ(p.letters, c.letters);
            EXPECT_EQ(p.name, c.name);
            continue;
        }
        const Entry* e = findEntry(p, c.selector);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->letters, c.letters);
        EXPECT_EQ(e->name, c.name);
    }
}

// One expected selector head: its form, its own name and the length of its list.
struct HeadCase {
    std::uint8_t opcode;
    bool pushesResult;
    char form;
    std::string_view ownName;
    std::size_t entries;
};

inline void expectHeads(const std::vector<HeadCase>& cases, Parsed (*parse)(std::uint8_t)) {
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.opcode));
        const Parsed p = parse(c.opcode);
        EXPECT_EQ(p.pushesResult, c.pushesResult);
        EXPECT_EQ(p.form, c.form);
        EXPECT_EQ(p.ownName, c.ownName);
        EXPECT_EQ(p.entries.size(), c.entries);
        EXPECT_TRUE(p.prefix.empty());
    }
}

}  // namespace descriptorgrammar
