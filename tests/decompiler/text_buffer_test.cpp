// The bounded text of statements and messages.
#include <gtest/gtest.h>

#include <string>

#include "decompiler/text_buffer.h"

namespace retrace6test {
namespace {

using decompiler::TextBuffer;

TEST(TextBuffer, NumbersAsPrintfWritesThem) {
    const struct {
        void (*write)(TextBuffer&);
        const char* expected;
    } cases[] = {
        {[](TextBuffer& t) { t.appendDecimal(-2147483648LL); }, "-2147483648"},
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
    EXPECT_EQ(t.size(), TextBuffer::capacity - 1);
    EXPECT_TRUE(t.full());
    t.append('y');
    t.appendDecimal(12345);
    EXPECT_EQ(t.size(), TextBuffer::capacity - 1);
    EXPECT_EQ(t.c_str()[t.size()], '\0');
    EXPECT_EQ(t.view().back(), 'x');
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.c_str()[0], '\0');
}

}  // namespace
}  // namespace retrace6test
