/*
 * Maps the number of a global script variable to its readable name, with a separate table for each
 * of versions 6, 7 and 8. The sparse number-and-name lists are spread at compile time into arrays
 * indexed by variable number, so a lookup is one bounds check and one array read. Static
 * assertions check the lists during compilation, and nothing is built or changed at run time. A
 * lookup picks the table by version and gives an empty view when the number has no name; the
 * C-string form wraps the same lookup and turns that empty view into nullptr.
 */
#include "decompiler/var_names.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace decompiler {
namespace {

// One row of a sparse list. The lists are only input for slotsOf and the compile-time checks;
// lookups read the spread arrays instead.
struct NamedSlot {
    int number;
    const char* name;
};

// Spreads a sparse {number, name} list over `Slots` slots; the others stay empty.
// Views, so that a name is appended without measuring it again; each view's text is
// still the NUL-terminated literal of the list.
template <std::size_t Slots, std::size_t N>
constexpr std::array<std::string_view, Slots> slotsOf(const NamedSlot (&named)[N]) {
    // Value-initialised, so a slot that no row fills holds an empty view, which is how a lookup
    // reports "no name".
    std::array<std::string_view, Slots> slots{};
    // The view's length is measured here, during compilation for the tables below. Two rows with
    // the same number would silently leave the later name in the slot; ascendingBelow rules that
    // out.
    for (const NamedSlot& n : named) slots[static_cast<std::size_t>(n.number)] = n.name;
    return slots;
}

// No empty name: an empty view stands for no name at all.
template <std::size_t N>
constexpr bool allNamed(const NamedSlot (&named)[N]) {
    // The null test has to come first, as the second test reads the first character.
    for (const NamedSlot& n : named)
        if (n.name == nullptr || n.name[0] == '\0') return false;
    return true;
}

// True when the numbers rise strictly and stay within 1 to limit - 1. Strict order excludes
// duplicates, so no row can overwrite another in slotsOf. With a limit of 77, a last row numbered
// 76 passes and one numbered 77 fails.
template <std::size_t N>
constexpr bool ascendingBelow(const NamedSlot (&named)[N], std::size_t limit) {
    int last = 0;  // slot 0 is empty in every table
    for (const NamedSlot& n : named) {
        // Since last starts at 0, the first comparison also rejects 0 and negative numbers, so the
        // cast after it only ever sees a positive value.
        if (n.number <= last || static_cast<std::size_t>(n.number) >= limit) return false;
        last = n.number;
    }
    return true;
}

// Version 6. Empty: 0, 6, 7, 9, 14-16, 48, 55, 58-63, 70, 73-75.
constexpr NamedSlot namedV6[] = {
    {1, "g_ego"},
    {2, "g_camera_cur_pos"},
    {3, "g_have_msg"},
    {4, "g_room"},
    {5, "g_override"},
    {8, "g_num_actor"},
    {10, "g_drive_number"},
    {11, "g_timer_1"},
    {12, "g_timer_2"},
    {13, "g_timer_3"},
    {17, "g_camera_min"},
    {18, "g_camera_max"},
    {19, "g_timer_next"},
    {20, "g_virtual_mouse_x"},
    {21, "g_virtual_mouse_y"},
    {22, "g_room_resource"},
    {23, "g_last_sound"},
    {24, "g_cutsceneexit_key"},
    {25, "g_talk_actor"},
    {26, "g_camera_fast"},
    {27, "g_scroll_script"},
    {28, "g_entry_script"},
    {29, "g_entry_script_2"},
    {30, "g_exit_script"},
    {31, "g_exit_script_2"},
    {32, "g_verb_script"},
    {33, "g_sentence_script"},
    {34, "g_hook_script"},
    {35, "g_begin_cutscene_script"},
    {36, "g_end_cutscene_script"},
    {37, "g_char_inc"},
    {38, "g_walkto_obj"},
    {39, "g_debug_mode"},
    {40, "g_heap_space"},
    {41, "g_scr_width"},
    {42, "g_restart_key"},
    {43, "g_pause_key"},
    {44, "g_mouse_x"},
    {45, "g_mouse_y"},
    {46, "g_timer"},
    {47, "g_timer_4"},
    {49, "g_video_mode"},
    {50, "g_save_load_key"},
    {51, "g_fixed_disk"},
    {52, "g_cursor_state"},
    {53, "g_user_put"},
    {54, "g_scr_height"},
    {56, "g_sound_thing"},
    {57, "g_talkstop_key"},
    {64, "g_sound_param"},
    {65, "g_sound_param_2"},
    {66, "g_sound_param_3"},
    {67, "g_mouse_present"},
    {68, "g_performance_1"},
    {69, "g_performance_2"},
    {71, "g_save_load_thing"},
    {72, "g_new_room"},
    {76, "g_ems_space"},
};

// Version 7. Empty: 0, 16-21, 28-31, 33, 37, 41-49, 66, 68-96, 117, 118, 120-122, 124-129.
constexpr NamedSlot namedV7[] = {
    {1, "VAR_MOUSE_X"},
    {2, "VAR_MOUSE_Y"},
    {3, "VAR_VIRT_MOUSE_X"},
    {4, "VAR_VIRT_MOUSE_Y"},
    {5, "VAR_V6_SCREEN_WIDTH"},
    {6, "VAR_V6_SCREEN_HEIGHT"},
    {7, "VAR_CAMERA_POS_X"},
    {8, "VAR_CAMERA_POS_Y"},
    {9, "VAR_OVERRIDE"},
    {10, "VAR_ROOM"},
    {11, "VAR_ROOM_RESOURCE"},
    {12, "VAR_TALK_ACTOR"},
    {13, "VAR_HAVE_MSG"},
    {14, "VAR_TIMER"},
    {15, "VAR_TMR_4"},
    {22, "VAR_LEFTBTN_DOWN"},
    {23, "VAR_RIGHTBTN_DOWN"},
    {24, "VAR_LEFTBTN_HOLD"},
    {25, "VAR_RIGHTBTN_HOLD"},
    {26, "VAR_PERFORMANCE_1"},
    {27, "VAR_PERFORMANCE_2"},
    {32, "VAR_V6_EMSSPACE"},
    {34, "VAR_V6_RANDOM_NR"},
    {35, "VAR_NEW_ROOM"},
    {36, "VAR_WALKTO_OBJ"},
    {38, "VAR_CAMERA_DEST_X"},
    {39, "VAR_CAMERA_DEST_>"},  // sic
    {40, "VAR_CAMERA_FOLLOWED_ACTOR"},
    {50, "VAR_SCROLL_SCRIPT"},
    {51, "VAR_ENTRY_SCRIPT"},
    {52, "VAR_ENTRY_SCRIPT2"},
    {53, "VAR_EXIT_SCRIPT"},
    {54, "VAR_EXIT_SCRIPT2"},
    {55, "VAR_VERB_SCRIPT"},
    {56, "VAR_SENTENCE_SCRIPT"},
    {57, "VAR_HOOK_SCRIPT"},
    {58, "VAR_CUTSCENE_START_SCRIPT"},
    {59, "VAR_CUTSCENE_END_SCRIPT"},
    {60, "VAR_UNK_SCRIPT"},
    {61, "VAR_UNK_SCRIPT2"},
    {62, "VAR_CUTSCENEEXIT_KEY"},
    {63, "VAR_RESTART_KEY"},
    {64, "VAR_PAUSE_KEY"},
    {65, "VAR_SAVELOADDIALOG_KEY"},
    {67, "VAR_TALKSTOP_KEY"},
    {97, "VAR_TIMER_NEXT"},
    {98, "VAR_TMR_1"},
    {99, "VAR_TMR_2"},
    {100, "VAR_TMR_3"},
    {101, "VAR_CAMERA_MIN_X"},
    {102, "VAR_CAMERA_MAX_X"},
    {103, "VAR_CAMERA_MIN_Y"},
    {104, "VAR_CAMERA_MAX_Y"},
    {105, "VAR_CAMERA_THRESHOLD_X"},
    {106, "VAR_CAMERA_THRESHOLD_Y"},
    {107, "VAR_CAMERA_SPEED_X"},
    {108, "VAR_CAMERA_SPEED_Y"},
    {109, "VAR_CAMERA_ACCEL_X"},
    {110, "VAR_CAMERA_ACCEL_Y"},
    {111, "VAR_EGO"},
    {112, "VAR_CURSORSTATE"},
    {113, "VAR_USERPUT"},
    {114, "VAR_DEFAULT_TALK_DELAY"},
    {115, "VAR_CHARINC"},
    {116, "VAR_DEBUGMODE"},
    {119, "VAR_CHARSET_MASK"},
    {123, "VAR_VIDEONAME"},
    {130, "VAR_STRING2DRAW"},
    {131, "VAR_CUSTOMSCALETABLE"},
};

// Version 8. Empty: 0, 17, 19-23, 32-38, 43-50, 60, 61, 66, 68-111, 116-125, 127, 128,
// 131, 133-135.
constexpr NamedSlot namedV8[] = {
    {1, "room_width?"},   // sic
    {2, "room_height?"},  // sic
    {3, "VAR_MOUSE_X"},
    {4, "VAR_MOUSE_Y"},
    {5, "VAR_VIRT_MOUSE_X"},
    {6, "VAR_VIRT_MOUSE_Y"},
    {7, "VAR_CURSORSTATE"},
    {8, "VAR_USERPUT"},
    {9, "VAR_CAMERA_POS_X"},
    {10, "VAR_CAMERA_POS_Y"},
    {11, "VAR_CAMERA_DEST_X"},
    {12, "VAR_CAMERA_DEST_Y"},
    {13, "VAR_CAMERA_FOLLOWED_ACTOR"},
    {14, "VAR_TALK_ACTOR"},
    {15, "VAR_HAVE_MSG"},
    {16, "VAR_MOUSE_BUTTONS"},
    {18, "VAR_MOUSE_HOLD"},
    {24, "VAR_TIMEDATE_YEAR"},
    {25, "VAR_TIMEDATE_MONTH"},
    {26, "VAR_TIMEDATE_DAY"},
    {27, "VAR_TIMEDATE_HOUR"},
    {28, "VAR_TIMEDATE_MINUTE"},
    {29, "VAR_TIMEDATE_SECOND"},
    {30, "VAR_OVERRIDE"},
    {31, "VAR_ROOM"},
    {39, "voice_text_mode"},
    {40, "VAR_GAME_LOADED"},
    {41, "VAR_LANGUAGE"},
    {42, "VAR_CURRENTDISK"},
    {51, "VAR_ENTRY_SCRIPT"},
    {52, "VAR_ENTRY_SCRIPT2"},
    {53, "VAR_EXIT_SCRIPT"},
    {54, "VAR_EXIT_SCRIPT2"},
    {55, "VAR_VERB_SCRIPT"},
    {56, "VAR_SENTENCE_SCRIPT"},
    {57, "VAR_HOOK_SCRIPT"},
    {58, "VAR_CUTSCENE_START_SCRIPT"},
    {59, "VAR_CUTSCENE_END_SCRIPT"},
    {62, "VAR_CUTSCENEEXIT_KEY"},
    {63, "VAR_RESTART_KEY"},
    {64, "VAR_PAUSE_KEY"},
    {65, "VAR_SAVELOADDIALOG_KEY"},
    {67, "VAR_TALKSTOP_KEY"},
    {112, "VAR_TIMER_NEXT"},
    {113, "VAR_TMR_1"},
    {114, "VAR_TMR_2"},
    {115, "VAR_TMR_3"},
    {126, "VAR_EGO"},
    {129, "text_delay?"},  // sic
    {130, "VAR_DEBUGMODE"},
    {132, "VAR_KEYPRESS"},
};

// Slots 0-76, 0-131 and 0-135: past the last one, as in an empty slot, there is no name.
constexpr auto varNamesV6 = slotsOf<77>(namedV6);
constexpr auto varNamesV7 = slotsOf<132>(namedV7);
// The highest named slot here is 132; slots 133 to 135 exist but stay empty, so they answer just
// as numbers past the end do.
constexpr auto varNamesV8 = slotsOf<136>(namedV8);
// The limit is taken from the array itself, so changing a slot count above changes what is checked
// here too.
static_assert(ascendingBelow(namedV6, varNamesV6.size()));
static_assert(ascendingBelow(namedV7, varNamesV7.size()));
static_assert(ascendingBelow(namedV8, varNamesV8.size()));
// Without this, a row with an empty name would look the same as a slot without a row, and
// globalVarName would give nullptr for it.
static_assert(allNamed(namedV6) && allNamed(namedV7) && allNamed(namedV8));

// The sign is tested before the cast, and both tests before the array read, which does no checking
// of its own. The returned view points at a string literal, so it stays valid for the whole run.
template <std::size_t Slots>
std::string_view nameIn(const std::array<std::string_view, Slots>& names, int number) {
    // Variable numbers are unsigned: a negative int stands for one past every table.
    if (number < 0 || static_cast<std::size_t>(number) >= Slots) return {};
    return names[static_cast<std::size_t>(number)];
}

}  // namespace

// The same number means different things by version: 10 gives "g_drive_number" in version 6,
// "VAR_ROOM" in version 7 and "VAR_CAMERA_POS_Y" in version 8.
std::string_view globalVarNameView(ScriptVersion version, int number) {
    switch (version) {
        case ScriptVersion::V8: return nameIn(varNamesV8, number);
        case ScriptVersion::V7: return nameIn(varNamesV7, number);
        // Version 6 leaves the switch for the return below, which also serves any value outside
        // the three enumerators, so every path returns. With no default label, compilers that
        // check enum switches can report an enumerator added later.
        case ScriptVersion::V6: break;
    }
    return nameIn(varNamesV6, number);
}

// For callers that need a C string. The pointer refers to a literal: it must not be freed, and it
// stays valid after the local view is gone. In version 6, number 8 gives "g_num_actor" and number
// 9 gives nullptr.
const char* globalVarName(ScriptVersion version, int number) {
    const std::string_view name = globalVarNameView(version, number);
    // Passing on data() as a C string works only because each view spans a whole literal, with the
    // NUL right after its last character; a view of part of a name would break this.
    return name.empty() ? nullptr : name.data();
}

}  // namespace decompiler
