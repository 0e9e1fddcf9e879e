/*
 * Checks the printable form showName gives a stored name: control bytes and DEL become \x and two
 * lowercase hex digits, a backslash is doubled, and other bytes pass through, up to the first NUL
 * or the end of the array.
 */
#include "macdata/shown_name.h"

#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

std::array<char, macdata::nameSize> nameOf(std::string_view bytes) {
    std::array<char, macdata::nameSize> name{};
    bytes.copy(name.data(), name.size());
    return name;
}

TEST(ShowName, SpellsOutWhatATerminalWouldObey) {
    // Doubling keeps the two forms apart: a stored ESC shows as \x1b, while the four stored
    // characters \x1b show as \\x1b.
    const struct {
        const char* why;
        std::string stored, shown;
    } cases[] = {
        {"plain name", "Room 1 Script", "Room 1 Script"},
        {"ESC of a title-setting sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"CR that would overwrite the line", "good\rbad", "good\\x0dbad"},
        {"BEL", "\aring", "\\x07ring"},
        {"DEL", "rub\x7Fout", "rub\\x7fout"},
        {"line feed and tab", "a\nb\tc", "a\\x0ab\\x09c"},
        {"lowest control byte after the first", "a\x01", "a\\x01"},
        {"backslash, so an escape cannot be forged", "a\\x1b", "a\\\\x1b"},
        {"bytes from 0x80 up stay", "\x80\xC4pfel\xFF", "\x80\xC4pfel\xFF"},
        {"space and quote stay", "it's here", "it's here"},
        {"stops at the NUL", std::string("abc\0\x1b", 5), "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(std::string(macdata::showName(nameOf(c.stored)).text), c.shown);
    }
}

TEST(ShowName, UnterminatedNameOfControlBytesFitsWhole) {
    // 32 bytes without a NUL, each taking the longest form.
    const auto shown = macdata::showName(nameOf(std::string(32, '\x1b')));
    std::string expected;
    // Four characters for each of 32 bytes make 128, the longest a shown name can get, since a
    // doubled backslash takes only two.
    for (int i = 0; i < 32; ++i) expected += "\\x1b";
    EXPECT_EQ(std::string(shown.text), expected);
}

}  // namespace
