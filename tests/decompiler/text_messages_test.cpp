// Inline messages: characters in quotes, escapes as keywords, word widths by version.
#include <gtest/gtest.h>

#include "capture.h"
#include "decompiler/text_messages.h"

namespace retrace6test {
namespace {

using namespace decompiler;
using testsupport::operator+;
using testsupport::bytesOf;
using testsupport::hex;

// Words in the bytes are stored low byte first, and their top bits pick the kind of variable: 06
// 00 is var6, 03 40 is 0x4003 and reads localvar3, 05 80 is 0x8005 and reads bitvar5. FF FF prints
// as -1, so the word is signed. In the last row the data ends after the low byte 02, and the value
// still reads 2.
TEST(TextMessages, ReadableForms) {
    const struct {
        const char* why;
        const char* switches;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"only the end", "-6", hex("00"), ""},
        {"pieces follow without separators", "-6", bytesOf("Hello") + hex("FF 01") + bytesOf("there") + hex("00"),
         "\"Hello\":newline:\"there\""},
        {"an escape first: no empty quotes", "-6", hex("FF 02 41 00"), ":keeptext:\"A\""},
        {"0xFE is an escape like 0xFF", "-6", hex("FE 03 FF 03 00"), ":wait::wait:"},
        {"quotes and 0xFD are copied as they stand", "-6", hex("22 FD 22 00"), "\"\"\xFD\"\""},
        {"a named variable", "-6", hex("FF 04 01 00 00"), ":g_ego:"},
        {"variables of codes 5 to 7", "-6", hex("FF 05 06 00 FF 06 03 40 FF 07 05 80 00"), ":var6::localvar3::bitvar5:"},
        {"startanim", "-6", hex("FF 09 FF FF 00"), ":startanim=-1:"},
        {"setcolor", "-6", hex("FF 0C 07 00 00"), ":setcolor=7:"},
        {"unk2", "-6", hex("FF 0D 02 00 00"), ":unk2=2:"},
        {"setfont", "-6", hex("FF 0E 02 00 00"), ":setfont=2:"},
        {"setfont, a 32-bit word in version 8", "-8", hex("FF 0E 02 00 00 00 00"), ":setfont=2:"},
        {"another code with its word", "-6", hex("FF 08 05 00 00"), ":unk8=5:"},
        {"code 0 reads a word too", "-6", hex("FF 00 05 00 41 00"), ":unk0=5:\"A\""},
        {"code 11", "-7", hex("FF 0B 05 00 00"), ":unk11=5:"},
        {"code 255", "-6", hex("FF FF 05 00 00"), ":unk255=5:"},
        {"a sound skips 14 bytes, zeros included", "-6",
         hex("FF 0A  00 00 00 00 00 00 00 00 00 00 00 00 00 00  78 00"), ":sound:\"x\""},
        {"a message running off the data ends there", "-6", hex("41 42"), "\"AB\""},
        {"an escape cut off by the end of the data", "-6", hex("41 FF 0E 02"), "\"A\":setfont=2:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // readMessage takes no arguments and works on the shared run, so the PieceRun with this
        // row's bytes and switches must be set up first.
        PieceRun piece(c.bytes, switches(c.switches));
        ExprNode* text = readMessage();
        ASSERT_EQ(text->kind, NodeKind::Text);
        // The std::string makes this a comparison of characters; two char pointers would be
        // compared by address. It has to happen before the node is released.
        EXPECT_EQ(std::string(text->text), c.text);
        release(text);
    }
}

TEST(TextMessages, TheCursorStopsPastTheEndByte) {
    PieceRun piece(hex("41 00 42 00"));
    release(readMessage());
    // Position 2 is the byte 0x42, just after the first zero, where reading goes on once the
    // message is done.
    EXPECT_EQ(run.cursor.pos, 2u);
    EXPECT_TRUE(piece.stack().empty()) << "a message takes nothing from the stack";
}

TEST(TextMessages, AMessageLongerThanALineIsCut) {
    // 20000 newline escapes would read as 180000 characters.
    Bytes bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes.push_back(0xFF);
        bytes.push_back(0x01);
    }
    bytes.push_back(0);
    PieceRun piece(bytes);
    ExprNode* text = readMessage();
    EXPECT_EQ(std::string(text->text).size(), TextBuffer::capacity - 1);
    // Cutting the text must not cut the reading: all 40001 bytes (20000 pairs and the end byte)
    // have to be passed, or the next read would start inside the message and take its escapes for
    // code.
    EXPECT_EQ(run.cursor.pos, bytes.size()) << "the whole message is still consumed";
    release(text);
}

}  // namespace
}  // namespace retrace6test
