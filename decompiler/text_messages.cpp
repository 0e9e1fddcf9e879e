#include "decompiler/text_messages.h"

#include "decompiler/run_state.h"

namespace decompiler {
namespace {

// ":<keyword>=<word>:"
void keywordWithWord(TextBuffer& text, std::string_view keyword) {
    const std::int32_t word = run.cursor.readWord();
    text.append(':');
    text.append(keyword);
    text.append('=');
    text.appendDecimal(word);
    text.append(':');
}

}  // namespace

ExprNode* readMessage() {
    ScriptCursor& cursor = run.cursor;
    TextBuffer& text = run.messageBuffer;
    text.clear();
    bool quoteOpen = false;
    // Past the end of the data every read gives 0, which ends the message there.
    for (std::uint8_t b = cursor.readByte(); b != 0; b = cursor.readByte()) {
        if (b != 0xFE && b != 0xFF) {
            // Characters are copied as they stand, quotes and all.
            if (!quoteOpen) {
                text.append('"');
                quoteOpen = true;
            }
            // The whole run of plain characters at once: up to the next 0, escape or the
            // end of the data, where the next read picks up.
            const std::size_t start = cursor.pos - 1;  // b's own place, inside the data
            std::size_t end = cursor.pos;
            while (end < cursor.size && cursor.data[end] != 0 && cursor.data[end] != 0xFE && cursor.data[end] != 0xFF) ++end;
            text.append(std::string_view(reinterpret_cast<const char*>(cursor.data) + start, end - start));
            cursor.pos = end;
            continue;
        }
        if (quoteOpen) {
            text.append('"');
            quoteOpen = false;
        }
        const std::uint8_t code = cursor.readByte();
        switch (code) {
            case 1: text.append(":newline:"); break;
            case 2: text.append(":keeptext:"); break;
            case 3: text.append(":wait:"); break;
            case 4:
            case 5:
            case 6:
            case 7: {
                const std::int32_t var = cursor.readWord();
                text.append(':');
                renderVar(var, text);
                text.append(':');
                break;
            }
            case 9: keywordWithWord(text, "startanim"); break;
            case 10:
                // A sound reference: 14 bytes of its own, not part of the text (a 0 among
                // them does not end the message).
                text.append(":sound:");
                cursor.skip(14);
                break;
            case 12: keywordWithWord(text, "setcolor"); break;
            case 13: keywordWithWord(text, "unk2"); break;
            case 14: keywordWithWord(text, "setfont"); break;
            default: {
                const std::int32_t word = cursor.readWord();
                text.append(":unk");
                text.appendDecimal(code);
                text.append('=');
                text.appendDecimal(word);
                text.append(':');
                break;
            }
        }
    }
    if (quoteOpen) text.append('"');
    // (The structured mode's pre-pass reads no text: it keeps none.)
    return makeText(run.structure.dry ? std::string_view("") : text.view());
}

}  // namespace decompiler
