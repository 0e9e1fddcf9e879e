/*
 * Maps a one-byte opcode of version 6 and 7 scripts to its descriptor, the string that gives its
 * arguments and printed name, and to the index of its sub-opcode list. One table is the source for
 * both: at compile time it is checked, spread over a 256-slot array for direct lookup, and indexed
 * by list. The lookups only read these constants, so they need no set-up and may be called in any
 * order. Three opcodes change form with version or dialect, and both lookups test for them before
 * they turn to the table. A short separate list answers whether an opcode starts a script.
 */
#include <array>

#include "decompiler/tables.h"

namespace decompiler {
namespace {

using namespace std::string_view_literals;

// The entries shared by the six print descriptors 0xB4 to 0xB9; each prints under its
// head's prefix, as print_0_XY. Only print_actor_ takes an argument with 0xFE.
constexpr char printEntries[] =
    "\x41" "pp|XY,"
    "\x42" "p|color,"
    "\x43" "p|right,"
    "\x45" "|center,"
    "\x47" "|left,"
    "\x48" "|overhead,"
    "\x4A" "|new3,"
    "\x4B" "s|msg,"
    "\xFE" "|begin,"
    "\xFF" "|end\0";

// The entries are one string, so a single one cannot be replaced on its own; this is a whole
// second list with the same selectors in the same order. Only 0xFE differs, "p|begin" against
// "|begin": decoded by the shared list, the actor's argument would stay on the stack and be taken
// by a later instruction. A change to an entry that both lists share has to be made twice.
constexpr char printActorEntries[] =
    "\x41" "pp|XY,"
    "\x42" "p|color,"
    "\x43" "p|right,"
    "\x45" "|center,"
    "\x47" "|left,"
    "\x48" "|overhead,"
    "\x4A" "|new3,"
    "\x4B" "s|msg,"
    "\xFE" "p|begin,"
    "\xFF" "|end\0";

// The head is two strings, each ended by its own NUL: m with the prefix for the entries, then x
// with the head's own name. Selector 0x42 under this head prints as print_0_color and takes one
// stack item. The joined text needs a named constant at namespace scope, because the table below
// keeps only a view of it and a view of a temporary would dangle.
constexpr auto print0 = tables::withEntries("mprint_0_\0xprint_0\0", printEntries);
// The number is part of the head's text, so equal entries still need an array of their own for
// each opcode: 0xB5 with selector 0x4B prints as print_1_msg.
constexpr auto print1 = tables::withEntries("mprint_1_\0xprint_1\0", printEntries);
constexpr auto print2 = tables::withEntries("mprint_2_\0xprint_2\0", printEntries);
constexpr auto print3 = tables::withEntries("mprint_3_\0xprint_3\0", printEntries);
// The one head joined with printActorEntries. Selector 0xFE takes a stack item here, as
// print_actor_begin, and none under the ego head that follows.
constexpr auto printActor = tables::withEntries("mprint_actor_\0xprint_actor\0", printActorEntries);
constexpr auto printEgo = tables::withEntries("mprint_ego_\0xprint_ego\0", printEntries);

// {opcode, descriptor}: a full-length std::string_view, as entry lists hold NULs.
// 0x74, 0x78 and 0x7A hold their version-6 form; the other form is chosen in the lookup.
constexpr OpcodeEntry descriptorsV6[] = {
    {0x5E, "lpp|startScriptEx\0"sv},
    {0x5F, "lp|startScript\0"sv},
    {0x60, "lppp|startObject\0"sv},
    {0x61, "pp|setObjectState\0"sv},
    {0x62, "ppp|setObjectXY\0"sv},
    {0x65, "|stopObjectCodeA\0"sv},
    {0x66, "|stopObjectCodeB\0"sv},
    {0x67, "|endCutscene\0"sv},
    {0x68, "l|beginCutscene\0"sv},
    {0x69, "|stopMusic\0"sv},
    {0x6A, "p|freezeUnfreeze\0"sv},
    {0x6B, "xcursorCommand\0"
           "\x90" "|cursorOn,"
           "\x91" "|cursorOff,"
           "\x92" "|userPutOn,"
           "\x93" "|userPutOff,"
           "\x94" "|softCursorOn,"
           "\x95" "|softCursorOff,"
           "\x96" "|softUserputOn,"
           "\x97" "|softUserputOff,"
           "\x99" "pp|setCursorImg,"
           "\x9A" "pp|setCursorHotspot,"
           "\x9C" "p|initCharset,"
           "\x9D" "l|charsetColors,"
           "\xD6" "p|makeCursorColorTransparent\0"sv},
    {0x6C, "|break\0"sv},
    {0x6D, "rlp|ifClassOfIs\0"sv},
    {0x6E, "lp|setClass\0"sv},
    {0x6F, "rp|getState\0"sv},
    {0x70, "pp|setState\0"sv},
    {0x71, "pp|setOwner\0"sv},
    {0x72, "rp|getOwner\0"sv},
    {0x74, "p|startSound\0"sv},  // "pp|startSound" in the Humongous dialect
    {0x75, "p|stopSound\0"sv},
    {0x76, "p|startMusic\0"sv},
    {0x77, "p|stopObjectScript\0"sv},
    {0x78, "p|panCameraTo\0"sv},  // "pp|panCameraTo" in version 7
    {0x79, "p|actorFollowCamera\0"sv},
    {0x7A, "p|setCameraAt\0"sv},  // "pp|setCameraAt" in version 7
    {0x7B, "p|loadRoom\0"sv},
    {0x7C, "p|stopScript\0"sv},
    {0x7D, "ppp|walkActorToObj\0"sv},
    {0x7E, "ppp|walkActorTo\0"sv},
    {0x7F, "pppp|putActorInRoom\0"sv},
    {0x80, "zp|putActorAtObject\0"sv},
    {0x81, "pp|faceActor\0"sv},
    {0x82, "pp|animateActor\0"sv},
    {0x83, "pppp|doSentence\0"sv},
    {0x84, "z|pickupObject\0"sv},
    {0x85, "ppz|loadRoomWithEgo\0"sv},
    {0x87, "rp|getRandomNumber\0"sv},
    {0x88, "rpp|getRandomNumberRange\0"sv},
    {0x8A, "rp|getActorMoving\0"sv},
    {0x8B, "rp|isScriptRunning\0"sv},
    {0x8C, "rp|getActorRoom\0"sv},
    {0x8D, "rp|getObjectX\0"sv},
    {0x8E, "rp|getObjectY\0"sv},
    {0x8F, "rp|getObjectDir\0"sv},
    {0x90, "rp|getActorWalkBox\0"sv},
    {0x91, "rp|getActorCostume\0"sv},
    {0x92, "rpp|findInventory\0"sv},
    {0x93, "rp|getInventoryCount\0"sv},
    {0x94, "rpp|getVerbFromXY\0"sv},
    {0x95, "|beginOverride\0"sv},
    {0x96, "|endOverride\0"sv},
    {0x97, "ps|setObjectName\0"sv},
    {0x98, "rp|isSoundRunning\0"sv},
    {0x99, "pl|setBoxFlags\0"sv},
    {0x9A, "|createBoxMatrix\0"sv},
    {0x9B, "xresourceRoutines\0"
           "\x64" "p|loadScript,"
           "\x65" "p|loadSound,"
           "\x66" "p|loadCostume,"
           "\x67" "p|loadRoom,"
           "\x68" "p|nukeScript,"
           "\x69" "p|nukeSound,"
           "\x6A" "p|nukeCostume,"
           "\x6B" "p|nukeRoom,"
           "\x6C" "p|lockScript,"
           "\x6D" "p|lockSound,"
           "\x6E" "p|lockCostume,"
           "\x6F" "p|lockRoom,"
           "\x70" "p|unlockScript,"
           "\x71" "p|unlockSound,"
           "\x72" "p|unlockCostume,"
           "\x73" "p|unlockRoom,"
           "\x75" "p|loadCharset,"
           "\x76" "p|nukeCharset,"
           "\x77" "z|loadFlObject\0"sv},
    {0x9C, "xroomOps\0"
           "\xAC" "pp|roomScroll,"
           "\xAE" "pp|setScreen,"
           "\xAF" "pppp|setPalColor,"
           "\xB0" "|shakeOn,"
           "\xB1" "|shakeOff,"
           "\xB3" "ppp|darkenPalette,"
           "\xB4" "pp|saveLoadThing,"
           "\xB5" "p|screenEffect,"
           "\xB6" "ppppp|darkenPalette,"
           "\xB7" "ppppp|setupShadowPalette,"
           "\xBA" "pppp|palManipulate,"
           "\xBB" "pp|colorCycleDelay,"
           "\xD5" "p|setPalette\0"sv},
    {0x9D, "xactorSet\0"
           "\xC5" "p|setCurActor,"
           "\x4C" "p|setActorCostume,"
           "\x4D" "pp|setActorWalkSpeed,"
           "\x4E" "l|setActorSound,"
           "\x4F" "p|setActorWalkFrame,"
           "\x50" "pp|setActorTalkFrame,"
           "\x51" "p|setActorStandFrame,"
           "\x52" "ppp|actorSet:82:??,"  // sic
           "\x53" "|initActor,"
           "\x54" "p|setActorElevation,"
           "\x55" "|setActorDefAnim,"
           "\x56" "pp|setActorPalette,"
           "\x57" "p|setActorTalkColor,"
           "\x58" "s|setActorName,"
           "\x59" "p|setActorInitFrame,"
           "\x5B" "p|setActorWidth,"
           "\x5C" "p|setActorScale,"
           "\x5D" "|setActorNeverZClip,"
           "\x5E" "p|setActorNeverZClip,"
           "\xE1" "p|setActorNeverZClip,"
           "\x5F" "|setActorIgnoreBoxes,"
           "\x60" "|setActorFollowBoxes,"
           "\x61" "p|setActorAnimSpeed,"
           "\x62" "|setActorShadowMode,"
           "\x63" "pp|setActorTalkPos,"
           "\xC6" "p|setActorAnimVar,"
           "\xD7" "|setActorIgnoreTurnsOn,"
           "\xD8" "|setActorIgnoreTurnsOff,"
           "\xD9" "|initActorLittle,"
           "\xE3" "p|setActorLayer,"
           "\xE4" "p|setActorWalkScript,"
           "\xE5" "|setActorStanding,"
           "\xE6" "p|setActorDirection,"
           "\xE7" "p|actorTurnToDirection,"
           "\xE9" "|freezeActor,"
           "\xEA" "|unfreezeActor,"
           "\xEB" "p|setTalkScript\0"sv},
    {0x9E, "xverbOps\0"
           "\xC4" "p|setCurVerb,"
           "\x7C" "p|verbLoadImg,"
           "\x7D" "s|verbLoadString,"
           "\x7E" "p|verbSetColor,"
           "\x7F" "p|verbSetHiColor,"
           "\x80" "pp|verbSetXY,"
           "\x81" "|verbSetCurmode1,"
           "\x82" "|verbSetCurmode0,"
           "\x83" "|verbKill,"
           "\x84" "|verbInit,"
           "\x85" "p|verbSetDimColor,"
           "\x86" "|verbSetCurmode2,"
           "\x87" "p|verbSetKey,"
           "\x88" "|verbSetCenter,"
           "\x89" "p|verbSetToString,"
           "\x8B" "pp|verbSetToObject,"
           "\x8C" "p|verbSetBkColor,"
           "\xFF" "|verbRedraw\0"sv},
    {0x9F, "rpp|getActorFromXY\0"sv},
    {0xA0, "rpp|findObject\0"sv},
    {0xA1, "lp|pseudoRoom\0"sv},
    {0xA2, "rp|getActorElevation\0"sv},
    {0xA3, "rpp|getVerbEntrypoint\0"sv},
    {0xA4, "xarrayOps\0"
           "\xCD" "wps|arrayOps205,"
           "\xD0" "wpl|arrayOps208,"
           "\xD4" "wplp|arrayOps212\0"sv},
    {0xA5, "xsaveRestoreVerbs\0"
           "\x8D" "ppp|saveVerbs,"
           "\x8E" "ppp|restoreVerbs,"
           "\x8F" "ppp|deleteVerbs\0"sv},
    {0xA6, "ppppp|drawBox\0"sv},
    {0xA8, "rp|getActorWidth\0"sv},
    {0xA9, "xwait\0"
           "\xA8" "pj|waitForActor,"
           "\xA9" "|waitForMessage,"
           "\xAA" "|waitForCamera,"
           "\xAB" "|waitForSentence,"
           "\xE2" "pj|waitUntilActorDrawn,"
           "\xE8" "pj|waitUntilActorTurned\0"sv},
    {0xAA, "rp|getActorScaleX\0"sv},
    {0xAB, "rp|getActorAnimCounter1\0"sv},
    {0xAC, "l|soundKludge\0"sv},
    {0xAD, "rlp|isAnyOf\0"sv},
    {0xAE, "xquitPauseRestart\0"
           "\x9E" "|pauseGame,"
           "\xA0" "|shutDown\0"sv},
    {0xAF, "rp|isActorInBox\0"sv},
    {0xB0, "p|delay\0"sv},
    {0xB1, "p|delaySeconds\0"sv},
    {0xB2, "p|delayMinutes\0"sv},
    {0xB3, "|stopSentence\0"sv},
    {0xB4, tables::viewOf(print0)},
    {0xB5, tables::viewOf(print1)},
    {0xB6, tables::viewOf(print2)},
    {0xB7, tables::viewOf(print3)},
    {0xB8, tables::viewOf(printActor)},
    {0xB9, tables::viewOf(printEgo)},
    {0xBA, "ps|talkActor\0"sv},
    {0xBB, "s|talkEgo\0"sv},
    {0xBC, "xdim\0"
           "\xC7" "pw|dimType5,"
           "\xC8" "pw|dimType1,"
           "\xC9" "pw|dimType2,"
           "\xCA" "pw|dimType3,"
           "\xCB" "pw|dimType4,"
           "\xCC" "w|nukeArray\0"sv},
    {0xBE, "lpp|startObjectQuick\0"sv},
    {0xBF, "lp|startScriptQuick\0"sv},
    {0xC0, "xdim2\0"
           "\xC7" "ppw|dim2Type5,"
           "\xC8" "ppw|dim2Type1,"
           "\xC9" "ppw|dim2Type2,"
           "\xCA" "ppw|dim2Type3,"
           "\xCB" "ppw|dim2Type4\0"sv},
    {0xC4, "rp|abs\0"sv},
    {0xC5, "rpp|getDistObjObj\0"sv},
    {0xC6, "rppp|getDistObjPt\0"sv},
    {0xC7, "rpppp|getDistPtPt\0"sv},
    {0xC8, "rykernelGetFunctions\0"
           "\x73" "|getWalkBoxAt,"
           "\x74" "|isPointInBox\0"sv},
    {0xC9, "ykernelSetFunctions\0"
           "\x04" "|grabCursor,"
           "\x05" "|fadeOut,"
           "\x6C" "|buildPaletteShadow,"
           "\x6D" "|setPaletteShadow,"
           "\x76" "|blastShadowObject,"
           "\x77" "|superBlastObject\0"sv},
    {0xCA, "p|breakXTimes\0"sv},
    {0xCB, "lp|pickOneOf\0"sv},
    {0xCC, "plp|pickOneOfDefault\0"sv},
    {0xCD, "pppp|stampObject\0"sv},
    {0xD0, "|getDateTime\0"sv},
    {0xD1, "|stopTalking\0"sv},
    {0xD2, "rpp|getAnimateVariable\0"sv},
    {0xD4, "wpp|shuffle\0"sv},
    {0xD5, "lpp|jumpToScript\0"sv},
    {0xD8, "rp|isRoomScriptRunning\0"sv},
    {0xD9, "p|closeFile\0"sv},
    {0xDA, "rsp|openFile\0"sv},
    {0xDB, "rpp|readFile\0"sv},
    {0xDD, "rp|findAllObjects\0"sv},
    {0xDE, "s|deleteFile\0"sv},
    {0xE0, "xp|unknownEO\0"  // sic: the letter O; also the name in an unknown sub-opcode's message
           "\xDE" "p|unknownE0-DE,"
           "\xDC" "|unknownE0-DC\0"sv},
    {0xE1, "rp|unknownE1\0"sv},
    {0xE2, "p|localizeArray\0"sv},
    {0xEC, "rp|getActorLayer\0"sv},
    {0xED, "rp|getObjectNewDir\0"sv},
    {0xFA, "s|unknownFA\0"sv},  // the decoder skips one operand byte before running it
};
// Filling slotsV6 overwrites without a test, so of two entries with one opcode the later would
// silently win. This turns such a slip into a compile error. Gaps are allowed: 0x63 and 0x64, for
// example, have no entry and end up as empty slots.
static_assert(tables::eachOpcodeOnce(descriptorsV6));

// The calls that start a script by its number, flagged beside their descriptors.
constexpr std::uint8_t scriptStartsV6[] = {0x5E, 0x5F, 0xBF, 0xD5};
// Ties the list of script starters to the table at compile time, since the list holds bare numbers
// that could drift from the descriptors. Its four opcodes are startScriptEx, startScript,
// startScriptQuick and jumpToScript, the calls that startedScripts reports. startObject (0x60) and
// startObjectQuick (0xBE) are not among them, though their descriptors look alike.
static_assert(tables::flagsScriptStarts(descriptorsV6, scriptStartsV6));
// A selector has to be unique only within its own list. 0x6C is lockScript under resourceRoutines
// and buildPaletteShadow under kernelSetFunctions, and the opcode tells them apart. Names may
// repeat inside a list: darkenPalette stands under 0xB3 with three arguments and under 0xB6 with
// five.
static_assert(tables::eachSelectorOnce(descriptorsV6));

// The forms of 0x74, 0x78 and 0x7A that take one more stack item.
constexpr std::string_view startSoundHumongous = "pp|startSound\0"sv;
// One p more than the table's form of 0x78. With the wrong form the second value would stay on the
// stack, and the depths that the pre-pass works out would be off by one from there on.
constexpr std::string_view panCameraToV7 = "pp|panCameraTo\0"sv;
// The same difference for 0x7A: two stack items are taken instead of one, under the same printed
// name.
constexpr std::string_view setCameraAtV7 = "pp|setCameraAt\0"sv;

// The number of lists is a template argument, so the storage is sized at compile time from the
// same table that fills it, and both uses must name the same table. An entry's first byte is its
// selector even where it is a printable character: 0x70 is the letter p, yet unlockScript takes
// one argument, not two.
constexpr auto entryIndexesV6 = tables::indexTable<tables::entryListCount(descriptorsV6)>(descriptorsV6);

// Indexed by opcode; an empty view marks a byte with no descriptor.
constexpr auto slotsV6 = [] {
    // One slot for each value a std::uint8_t can have, so indexing by an opcode needs no range
    // check. All of them start as empty views.
    std::array<std::string_view, 256> slots{};
    // Copies the view, not the text, so a slot points into the literals or the joined print
    // arrays. The order of the table does not matter. Slots 0x74, 0x78 and 0x7A receive the
    // version-6 form.
    for (const OpcodeEntry& e : descriptorsV6) slots[e.opcode] = e.descriptor;
    return slots;
}();

}  // namespace

// The exceptions come first because the slots know only one form per opcode. Opcode 0x78 gives
// "pp|panCameraTo" for V7 and "p|panCameraTo" for any other version. The view that comes back
// refers to constants, so the caller may keep it.
std::optional<std::string_view> descriptorV6(std::uint8_t opcode, ScriptVersion version, bool humongous) {
    // Depends on the dialect alone; the version plays no part. Without the dialect flag 0x74 falls
    // through to its slot and takes one stack item.
    if (opcode == 0x74 && humongous) return startSoundHumongous;
    if (opcode == 0x78 && version == ScriptVersion::V7) return panCameraToV7;
    if (opcode == 0x7A && version == ScriptVersion::V7) return setCameraAtV7;
    // Empty means only that the table has no entry. An instruction without arguments still has a
    // bar and a name, as "|break" does, so it is not mistaken for a gap.
    if (slotsV6[opcode].empty()) return std::nullopt;
    // The view's size counts the written NUL: "|break" and its NUL make 7 characters. Code that
    // measures the name has to leave that last one out.
    return slotsV6[opcode];
}

// Repeats the three tests of descriptorV6 and has to stay in step with them. If only one of the
// two changed, a caller could get the descriptor of one form and the index made from another.
const EntryIndex* entryIndexV6(std::uint8_t opcode, ScriptVersion version, bool humongous) {
    // The forms chosen by version or dialect are plain: they have no list.
    if (opcode == 0x74 && humongous) return nullptr;
    if (opcode == 0x78 && version == ScriptVersion::V7) return nullptr;
    if (opcode == 0x7A && version == ScriptVersion::V7) return nullptr;
    // Reached by all other opcodes, and by 0x74, 0x78 and 0x7A in their version-6 form, which is
    // the form the index was built from.
    return entryIndexesV6.of(opcode);
}

// Takes neither version nor dialect, because none of the four opcodes is one whose form varies. A
// scan of four bytes is enough: 0x5F gives true, while 0x60, which starts an object, gives false.
bool startsScriptV6(std::uint8_t opcode) {
    for (const std::uint8_t s : scriptStartsV6) {
        if (s == opcode) return true;
    }
    // Also the answer for a byte that has no descriptor, so callers need not look the opcode up
    // first.
    return false;
}

}  // namespace decompiler
