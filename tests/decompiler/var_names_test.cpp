#include "decompiler/var_names.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using decompiler::globalVarName;
using decompiler::ScriptVersion;

std::string nameOr(ScriptVersion version, int number, const char* none = "(none)") {
    const char* name = globalVarName(version, number);
    return name ? name : none;
}

TEST(VarNames, NamesByVersionAndNumber) {
    const struct {
        ScriptVersion version;
        int number;
        const char* name;
    } cases[] = {
        {ScriptVersion::V6, 1, "g_ego"},
        {ScriptVersion::V6, 76, "g_ems_space"},  // the last slot
        {ScriptVersion::V6, 10, "g_drive_number"},
        {ScriptVersion::V7, 10, "VAR_ROOM"},
        {ScriptVersion::V8, 10, "VAR_CAMERA_POS_Y"},
        {ScriptVersion::V7, 39, "VAR_CAMERA_DEST_>"},  // as it stands, not "_Y"
        {ScriptVersion::V8, 12, "VAR_CAMERA_DEST_Y"},
        {ScriptVersion::V7, 111, "VAR_EGO"},
        {ScriptVersion::V8, 126, "VAR_EGO"},
        {ScriptVersion::V7, 131, "VAR_CUSTOMSCALETABLE"},  // the last slot
        {ScriptVersion::V8, 1, "room_width?"},
        {ScriptVersion::V8, 129, "text_delay?"},
        {ScriptVersion::V8, 132, "VAR_KEYPRESS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "v" << int(c.version) << " #" << c.number);
        EXPECT_EQ(nameOr(c.version, c.number), c.name);
    }
}

// Each of these would read a slot that holds nothing or lies past the table; a lookup
// that trusted the number would print garbage or crash.
TEST(VarNames, NoNameForEmptySlotsAndNumbersPastTheTable) {
    const struct {
        const char* why;
        ScriptVersion version;
        int number;
    } cases[] = {
        {"slot 0, version 6", ScriptVersion::V6, 0},
        {"slot 0, version 7", ScriptVersion::V7, 0},
        {"slot 0, version 8", ScriptVersion::V8, 0},
        {"empty slot inside the version-6 table", ScriptVersion::V6, 48},
        {"one past the version-6 table", ScriptVersion::V6, 77},
        {"one past the version-7 table", ScriptVersion::V7, 132},
        {"empty last slot of the version-8 table", ScriptVersion::V8, 135},
        {"one past the version-8 table", ScriptVersion::V8, 136},
        {"largest 12-bit number", ScriptVersion::V6, 4095},
        {"largest 28-bit number", ScriptVersion::V8, 268435455},
        {"largest int", ScriptVersion::V7, INT_MAX},
        // As an unsigned variable number, a negative int lies past every table.
        {"-1, version 6", ScriptVersion::V6, -1},
        {"-1, version 8", ScriptVersion::V8, -1},
        {"smallest int", ScriptVersion::V7, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(globalVarName(c.version, c.number), nullptr);
    }
}

// Guards the layout of the sparse lists: a name one slot off, or a table cut short or
// grown, changes which numbers have names.
TEST(VarNames, EmptySlotsAreExactlyTheListedOnes) {
    struct Range {
        int first, last;
    };
    const struct {
        ScriptVersion version;
        int slots;
        std::vector<Range> empty;
    } tables[] = {
        {ScriptVersion::V6, 77, {{0, 0}, {6, 7}, {9, 9}, {14, 16}, {48, 48}, {55, 55}, {58, 63}, {70, 70}, {73, 75}}},
        {ScriptVersion::V7,
         132,
         {{0, 0}, {16, 21}, {28, 31}, {33, 33}, {37, 37}, {41, 49}, {66, 66}, {68, 96}, {117, 118}, {120, 122},
          {124, 129}}},
        {ScriptVersion::V8,
         136,
         {{0, 0}, {17, 17}, {19, 23}, {32, 38}, {43, 50}, {60, 61}, {66, 66}, {68, 111}, {116, 125}, {127, 128},
          {131, 131}, {133, 135}}},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(int(t.version));
        for (int n = 0; n < t.slots + 10; ++n) {
            bool empty = n >= t.slots;
            for (const Range& r : t.empty) empty = empty || (n >= r.first && n <= r.last);
            EXPECT_EQ(globalVarName(t.version, n) == nullptr, empty) << "#" << n;
        }
    }
}

}  // namespace
