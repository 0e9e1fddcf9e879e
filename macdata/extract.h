#pragma once
// The record loop: walks a Mac data file's table of file records in order and
// extracts (or lists) each member, with one progress line per member on standard
// output and every error on standard error.
#include "macdata/member_file.h"

namespace macdata {

struct ExtractSettings {
    const char* dataPath = nullptr;  // the data file, as typed: every message names it so
    const char* folder = nullptr;    // where members go, created if missing; nullptr: the current folder
    bool listOnly = false;           // list the members and write nothing; `folder` is not used
    bool utf8 = false;               // names from Mac Roman into UTF-8, on disk and in the lines printed
    CopySettings copy{};
};

// Splits the data file into member files, or lists its members. The first error
// ends the run; members written before it stay, later records are not visited. A
// member whose name isSafeMemberName refuses, or that would overwrite the data
// file itself, is reported and passed over, and the run goes on with the next.
// Returns true only when every member was extracted (or listed), or there were none.
[[nodiscard]] bool extractDataFile(const ExtractSettings& settings);

// The cause (an errno) of the first write to standard output that failed, or 0.
int standardOutputError();

}  // namespace macdata
