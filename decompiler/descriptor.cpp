#include "decompiler/descriptor.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "decompiler/eval_stack.h"
#include "decompiler/run_state.h"
#include "decompiler/text_messages.h"

namespace decompiler {
namespace {

constexpr int argumentSlots = 15;

// The index of the first byte in [from, size) that is NUL or `stop`, or `size`. Names
// are a dozen bytes or more, so the bytes are tested eight at a time: a byte b of a word
// w is 0 exactly when the lowest set bit of (w - 0x01..01) & ~w & 0x80..80 lies in b.
std::size_t findStop(std::string_view d, std::size_t from, char stop) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t stops = ones * static_cast<unsigned char>(stop);
    std::size_t at = from;
    for (; at + 8 <= d.size(); at += 8) {
        std::uint64_t w;
        std::memcpy(&w, d.data() + at, 8);
        if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap64(w);
        const std::uint64_t x = w ^ stops;
        const std::uint64_t found = ((w - ones) & ~w & highs) | ((x - ones) & ~x & highs);
        if (found != 0) return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
    while (at < d.size() && d[at] != '\0' && d[at] != stop) ++at;
    return at;
}

// A read position in a descriptor; the end of the view reads as NUL.
struct Reader {
    std::string_view d;
    std::size_t at = 0;

    char peek() const { return at < d.size() ? d[at] : '\0'; }
    char next() { return at < d.size() ? d[at++] : '\0'; }
    bool atEnd() const { return at >= d.size(); }
    // The text from here up to (not including) `stop`, a NUL or the end.
    std::string_view textUntil(char stop) const {
        const std::size_t from = at < d.size() ? at : d.size();
        return d.substr(from, findStop(d, from, stop) - from);
    }
    // The text up to the next NUL (or the end), leaving the reader past that NUL.
    std::string_view takeUntilNul() {
        const std::string_view text = textUntil('\0');
        at = static_cast<std::size_t>(text.data() + text.size() - d.data());
        if (at < d.size()) ++at;
        return text;
    }
};

// Finds the entry of `selector` in the list at `r` (just past the own name's NUL); on a
// match leaves `r` on the entry's first letter. Through `entries` where it is given; an
// index position that is not a selector byte of this list is taken as no entry.
bool selectEntry(Reader& r, std::uint8_t selector, const EntryIndex* entries) {
    if (entries != nullptr) {
        const std::size_t at = entries->at[selector];
        if (at < r.at || at >= r.d.size() || static_cast<std::uint8_t>(r.d[at]) != selector) return false;
        r.at = at + 1;
        return true;
    }
    while (!r.atEnd() && r.peek() != '\0') {
        if (static_cast<std::uint8_t>(r.peek()) == selector) {
            r.next();
            return true;
        }
        // Skip this entry; its selector may be any byte, even "|", so start past it.
        r.next();
        while (!r.atEnd() && r.peek() != ',' && r.peek() != '\0') r.next();
        if (r.peek() != ',') return false;
        r.next();
    }
    return false;
}

}  // namespace

void runDescriptor(std::string_view descriptor, const EntryIndex* entries) {
    Reader r{descriptor};
    ExprNode* args[argumentSlots];
    int argCount = 0;
    // Arguments past the fifteenth, which no table needs, are taken but not printed.
    auto addArgument = [&args, &argCount](ExprNode* node) {
        if (argCount < argumentSlots) args[argCount++] = node;
        else release(node);
    };

    const bool pushResult = r.peek() == 'r';
    if (pushResult) r.next();

    std::string_view prefix;
    std::string_view ownName;
    bool listEntered = false;
    bool prefixTaken = false;
    bool unmatched = false;  // a "y" list selected nothing: the call takes the own name

    for (;;) {
        if (r.atEnd() || r.peek() == '\0') break;  // a signature cut short: no name follows
        const std::size_t letterAt = r.at;
        const char letter = r.next();
        if (letter == '|') break;
        if (letter == 'x' && !listEntered) {
            listEntered = true;
            ownName = r.takeUntilNul();
            const std::uint8_t sub = run.cursor.readByte();
            if (!selectEntry(r, sub, entries)) fatalUnknownOpcode(ownName, sub);
        } else if (letter == 'y' && !listEntered) {
            listEntered = true;
            ownName = r.takeUntilNul();
            ExprNode* list = stackList();
            addArgument(list);
            // The selector is the element pushed first: the list's last item. Only a
            // constant carries one; a list with no items, or one led by anything else,
            // selects nothing.
            if (list->value > 0 && list->items[list->value - 1]->kind == NodeKind::Int) {
                ExprNode* first = list->items[list->value - 1];
                --list->value;
                if (selectEntry(r, static_cast<std::uint8_t>(first->value), entries)) {
                    release(first);
                } else {
                    ++list->value;  // back into the list, which prints whole
                    unmatched = true;
                }
            } else {
                unmatched = true;
            }
            if (unmatched) break;
        } else if (letter == 'm' && !prefixTaken) {
            prefixTaken = true;
            prefix = r.takeUntilNul();
        } else if (letter == 'p') {
            addArgument(pop());
        } else if (letter == 'z') {
            addArgument(pop());
            if (run.options.version == ScriptVersion::V6) addArgument(pop());
        } else if (letter == 'l') {
            addArgument(stackList());
        } else if (letter == 's') {
            addArgument(readMessage());
        } else if (letter == 'w' || letter == 'j') {
            addArgument(makeInt(run.cursor.readWord()));
        } else {
            Reader rest{descriptor, letterAt + 1};
            const std::string_view tail = rest.textUntil('\0');
            run.output.print("error in argument string '%.*s', character '%c' unknown\n",
                             static_cast<int>(tail.size()), tail.data(), letter);
        }
    }

    TextBuffer& line = run.lineBuffer;
    line.clear();
    if (run.structure.dry) {  // the structured mode's pre-pass: a statement, or a value, and no text
        for (int i = 0; i < argCount; ++i) release(args[i]);
        if (pushResult) push(makeText(""));
        else line.append('(');
        return;
    }
    line.append(prefix);
    line.append(unmatched ? ownName : r.textUntil(','));
    line.append('(');
    for (int i = argCount - 1; i >= 0; --i) {
        renderExpr(args[i], line, true);
        if (i > 0) line.append(',');
    }
    line.append(')');
    for (int i = 0; i < argCount; ++i) release(args[i]);

    if (pushResult) {
        push(makeText(line.view()));
        line.clear();
    }
}

}  // namespace decompiler
