#pragma once
// Member names as the Macintosh wrote them, made into names for this system.
//
// A Mac file name may hold a "/", which here would name a folder: it is written as
// ":" instead, as the Mac's own Unix layer shows such names. Its bytes from 0x80 up
// are Mac Roman characters; they stay as they are, or with `utf8` become the same
// characters in UTF-8.
#include <array>
#include <cstddef>

#include "macdata/mac_data.h"

namespace macdata {

// A name's bytes up to its NUL (or all 32), converted; NUL-terminated. Each Mac Roman
// byte takes at most 3 bytes of UTF-8.
struct MacName {
    char text[3 * nameSize + 1];
};

// The name as stored, converted only from Mac Roman where `utf8` asks it: for showing.
MacName storedName(const std::array<char, nameSize>& name, bool utf8);

// The name a lowered record is saved under: "/" as ":", then as storedName.
MacName savedName(const std::array<char, nameSize>& lowered, bool utf8);

}  // namespace macdata
