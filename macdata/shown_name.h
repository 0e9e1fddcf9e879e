#pragma once
// A member name as it may be shown on a terminal. Names come from the data file,
// so a hostile one could carry control bytes that set a window title or erase
// earlier lines; those are spelled out instead of sent.
#include <cstddef>
#include <span>

#include "macdata/mac_data.h"

namespace macdata {

// The bytes of a name up to its NUL (or all of them), with each byte below 0x20 and
// the byte 0x7F written as "\x" and two lower-case hex digits, and a backslash
// as "\\", so the shown form reads back unambiguously. Every other byte, those
// from 0x80 up included, stays as it is: Macintosh names use them.
struct ShownName {
    // The longest form: 32 bytes of four characters each, or a converted name of
    // 96 bytes (macdata/mac_name.h) whose at most 32 escaped bytes take four each.
    char text[4 * 3 * nameSize + 1];
};

ShownName showName(std::span<const char> name);

}  // namespace macdata
