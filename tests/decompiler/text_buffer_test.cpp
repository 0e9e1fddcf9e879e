// The bounded text of statements and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "decompiler/text_buffer.h"

namespace retrace6test {
namespace {

using decompiler::TextBuffer;

// The lambdas capture nothing, so they convert to plain function pointers and one table can drive
// every kind of append. The rows sit where digit counts change (9 and 10, -99 and 100) and at
// INT64_MIN, whose positive value does not fit in 64 bits. appendHex4 pads to four digits but does
// not cut longer numbers: 0x1000A gives "1000A".
TEST(TextBuffer, NumbersAsPrintfWritesThem) {
    const struct {
        void (*write)(TextBuffer&);
        const char* expected;
    } cases[] = {
        {[](TextBuffer& t) { t.appendDecimal(-2147483648LL); }, "-2147483648"},
        {[](TextBuffer& t) { t.appendDecimal(0); }, "0"},
        {[](TextBuffer& t) { t.appendDecimal(9); }, "9"},
        {[](TextBuffer& t) { t.appendDecimal(10); }, "10"},
        {[](TextBuffer& t) { t.appendDecimal(-99); }, "-99"},
        {[](TextBuffer& t) { t.appendDecimal(100); }, "100"},
        {[](TextBuffer& t) { t.appendDecimal(1234567); }, "1234567"},
        {[](TextBuffer& t) { t.appendDecimal(INT64_MAX); }, "9223372036854775807"},
        {[](TextBuffer& t) { t.appendDecimal(INT64_MIN); }, "-9223372036854775808"},
        {[](TextBuffer& t) { t.append("var"); t.appendDecimal(42); t.append(']'); }, "var42]"},
        {[](TextBuffer& t) { t.appendHex(0xFFFFFFFFu); }, "ffffffff"},
        {[](TextBuffer& t) { t.appendHex(0); }, "0"},
        {[](TextBuffer& t) { t.appendHex4(0xF); }, "000F"},
        {[](TextBuffer& t) { t.appendHex4(0x1000A); }, "1000A"},
    };
    for (const auto& c : cases) {
        TextBuffer t;
        c.write(t);
        EXPECT_EQ(t.view(), c.expected);
    }
}

TEST(TextBuffer, WhatDoesNotFitIsCut) {
    TextBuffer t;
    const std::string chunk(5000, 'x');
    t.append(chunk);
    t.append(chunk);
    // One place of the capacity is kept for the closing zero, so the longest text is capacity - 1
    // characters.
    EXPECT_EQ(t.size(), TextBuffer::capacity - 1);
    EXPECT_TRUE(t.full());
    t.append('y');
    t.appendDecimal(12345);
    EXPECT_EQ(t.size(), TextBuffer::capacity - 1);
    EXPECT_EQ(t.c_str()[t.size()], '\0');
    EXPECT_EQ(t.view().back(), 'x');
    // Clearing has to reset the terminator along with the length, or c_str() would still show the
    // old text.
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.c_str()[0], '\0');
}

TEST(TextBuffer, ANumberNearTheEndKeepsItsLeadingDigits) {
    // Would catch a number written past the end, or cut from the wrong side, at any room
    // from none to more than the longest number needs.
    const std::string number = "-9223372036854775808";
    for (std::size_t room = 0; room <= number.size() + 2; ++room) {
        SCOPED_TRACE(room);
        TextBuffer t;
        t.append(std::string(TextBuffer::capacity - 1 - room, 'x'));
        t.appendDecimal(INT64_MIN);
        EXPECT_EQ(t.size(), TextBuffer::capacity - 1 - room + std::min(room, number.size()));
        // With room 5 the tail must be "-9223". From room 20 on the whole number fits, and
        // substr(0, room) then simply returns all 20 characters. At room 0 both sides are empty.
        EXPECT_EQ(t.view().substr(TextBuffer::capacity - 1 - room), number.substr(0, room));
        EXPECT_EQ(t.c_str()[t.size()], '\0');
    }
}

}  // namespace
}  // namespace retrace6test
