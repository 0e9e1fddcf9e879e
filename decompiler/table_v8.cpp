/*
 * Maps a one-byte opcode of version 8 scripts to its descriptor, the string that gives its
 * arguments and printed name, and to the index of its sub-opcode list. A single table feeds both:
 * the compiler checks it, spreads it over a 256-slot array for direct lookup and builds the list
 * indexes from it. Each opcode has one form here, so the lookups take the opcode alone and
 * descriptor and index cannot come from different forms. A short list beside the table marks the
 * opcodes that start a script. Nothing changes at run time, so the functions may be called in any
 * order.
 */
#include <array>

#include "decompiler/tables.h"

namespace decompiler {
namespace {

using namespace std::string_view_literals;

// The entries shared by the five print descriptors 0x93 to 0x97; each prints under its
// head's prefix, as printLine_XY or blastText_msg.
constexpr char printEntries[] =
    "\xC8" "|baseop,"
    "\xC9" "|end,"
    "\xCA" "pp|XY,"
    "\xCB" "p|color,"
    "\xCC" "|center,"
    "\xCD" "p|charset,"
    "\xCE" "|left,"
    "\xCF" "|overhead,"
    "\xD0" "|mumble,"
    "\xD1" "s|msg,"
    "\xD2" "|wrap\0";

// The first string of the head, after its m, is the prefix for the entries; the second, after its
// x, is the name of the head itself. Selector 0xCB gives printLine_color with one stack item. The
// array is named and lives at namespace scope because the table stores a view of it, which must
// not outlive the text.
constexpr auto printLine = tables::withEntries("mprintLine_\0xprintLine\0", printEntries);
// The entries match those of the other heads, but the prefix is part of the text, so each head
// needs its own joined array. Selector 0xCD gives printCursor_charset here and printDebug_charset
// in the next one.
constexpr auto printCursor = tables::withEntries("mprintCursor_\0xprintCursor\0", printEntries);
constexpr auto printDebug = tables::withEntries("mprintDebug_\0xprintDebug\0", printEntries);
constexpr auto printSystem = tables::withEntries("mprintSystem_\0xprintSystem\0", printEntries);
// Shares the print entries although its name does not begin with print: only the prefix in the
// head decides how an entry is printed. An entry added to the shared list therefore appears under
// this head too.
constexpr auto blastText = tables::withEntries("mblastText_\0xblastText\0", printEntries);

// {opcode, descriptor}: a full-length std::string_view, as entry lists hold NULs.
// Bytes 0xF8 to 0xFF lie past the last entry.
constexpr OpcodeEntry descriptorsV8[] = {
    {0x67, "|breakHere\0"sv},
    {0x68, "p|breakHereVar\0"sv},
    {0x69, "xwait\0"
           "\x1E" "pj|waitForActor,"
           "\x1F" "|waitForMessage,"
           "\x20" "|waitForCamera,"
           "\x21" "|waitForSentence,"
           "\x22" "pj|waitUntilActorDrawn,"
           "\x23" "pj|waitUntilActorTurned\0"sv},
    {0x6A, "p|delay\0"sv},
    {0x6B, "p|delaySeconds\0"sv},
    {0x6C, "p|delayMinutes\0"sv},
    {0x70, "xdim\0"
           "\x0A" "pw|dim-scummvar,"
           "\x0B" "pw|dim-string,"
           "\xCA" "w|undim\0"sv},
    {0x74, "xdim2\0"
           "\x0A" "ppw|dim2-scummvar,"
           "\x0B" "ppw|dim2-string,"
           "\xCA" "w|undim2\0"sv},
    {0x79, "lpp|startScriptEx\0"sv},
    {0x7A, "lp|startScript\0"sv},
    {0x7B, "|stopObjectCode\0"sv},
    {0x7C, "p|stopScript\0"sv},
    {0x7D, "lpp|jumpToScript\0"sv},
    {0x7E, "p|return\0"sv},
    {0x7F, "lppp|startObjectEx\0"sv},
    {0x81, "l|beginCutscene\0"sv},
    {0x82, "|endCutscene\0"sv},
    {0x83, "p|freezeUnfreeze\0"sv},
    {0x84, "|beginOverride\0"sv},
    {0x85, "|endOverride\0"sv},
    {0x86, "|stopSentence\0"sv},
    {0x89, "lp|setClassOf?\0"sv},  // sic
    {0x8A, "pp|setState\0"sv},
    {0x8B, "pp|setOwner\0"sv},
    {0x8C, "pp|panCameraTo\0"sv},
    {0x8D, "p|actorFollowCamera\0"sv},
    {0x8E, "pp|setCameraAt\0"sv},
    {0x8F, "ps|talkActor\0"sv},
    {0x90, "s|talkEgo\0"sv},
    {0x91, "ps|talkActorSimple\0"sv},
    {0x92, "s|talkEgoSimple\0"sv},
    {0x93, tables::viewOf(printLine)},
    {0x94, tables::viewOf(printCursor)},
    {0x95, tables::viewOf(printDebug)},
    {0x96, tables::viewOf(printSystem)},
    {0x97, tables::viewOf(blastText)},
    {0x9C, "xcursorCommand\0"
           "\xDC" "|cursorOn,"
           "\xDD" "|cursorOff,"
           "\xDE" "|userPutOn,"
           "\xDF" "|userPutOff,"
           "\xE0" "|softCursorOn,"
           "\xE1" "|softCursorOff,"
           "\xE2" "|softUserputOn,"
           "\xE3" "|softUserputOff,"
           "\xE4" "pp|setCursorImg,"
           "\xE5" "pp|setCursorHotspot,"
           "\xE6" "p|makeCursorColorTransparent,"
           "\xE7" "p|initCharset,"
           "\xE8" "l|charsetColors,"
           "\xE9" "pp|setCursorPosition\0"sv},
    {0x9D, "p|loadRoom\0"sv},
    {0x9E, "ppz|loadRoomWithEgo\0"sv},
    {0x9F, "ppp|walkActorToObj\0"sv},
    {0xA0, "ppp|walkActorTo\0"sv},
    {0xA1, "pppp|putActorInRoom\0"sv},
    {0xA2, "zp|putActorAtObject\0"sv},
    {0xA3, "pp|faceActor\0"sv},
    {0xA4, "pp|animateActor\0"sv},
    {0xA5, "ppp|doSentence\0"sv},
    {0xA6, "z|pickupObject\0"sv},
    {0xA7, "pl|setBoxFlags\0"sv},
    {0xA8, "|createBoxMatrix\0"sv},
    {0xAA, "xresourceRoutines\0"
           "\x3C" "p|loadCharset,"
           "\x3D" "p|loadCostume,"
           "\x3E" "p|loadObject,"
           "\x3F" "p|loadRoom,"
           "\x40" "p|loadScript,"
           "\x41" "p|loadSound,"
           "\x42" "p|lockCostume,"
           "\x43" "p|lockRoom,"
           "\x44" "p|lockScript,"
           "\x45" "p|lockSound,"
           "\x46" "p|unlockCostume,"
           "\x47" "p|unlockRoom,"
           "\x48" "p|unlockScript,"
           "\x49" "p|unlockSound,"
           "\x4A" "p|nukeCostume,"
           "\x4B" "p|nukeRoom,"
           "\x4C" "p|nukeScript,"
           "\x4D" "p|nukeSound\0"sv},
    {0xAB, "xroomOps\0"
           "\x52" "|setRoomPalette,"
           "\x55" "|setRoomIntensity,"
           "\x57" "p|fade,"
           "\x58" "ppppp|setRoomRBGIntensity,"  // sic
           "\x59" "|transformRoom,"
           "\x5A" "|colorCycleDelay,"
           "\x5B" "|copyPalette,"
           "\x5C" "|newPalette,"
           "\x5D" "|saveGame,"
           "\x5E" "|LoadGame,"  // sic
           "\x5F" "|setRoomSaturation\0"sv},
    {0xAC, "xactorOps\0"
           "\x64" "p|setActorCostume,"
           "\x65" "pp|setActorWalkSpeed,"
           "\x67" "|setActorDefAnim,"
           "\x68" "p|setActorInitFrame,"
           "\x69" "pp|setActorTalkFrame,"
           "\x6A" "p|setActorWalkFrame,"
           "\x6B" "p|setActorStandFrame,"
           "\x6C" "|setActorAnimSpeed,"
           "\x6D" "|setActorDefault,"
           "\x6E" "p|setActorElevation,"
           "\x6F" "pp|setActorPalette,"
           "\x70" "p|setActorTalkColor,"
           "\x71" "s|setActorName,"
           "\x72" "p|setActorWidth,"
           "\x73" "p|setActorScale,"
           "\x74" "|setActorNeverZClip?,"   // sic
           "\x75" "p|setActorAlwayZClip?,"  // sic
           "\x76" "|setActorIgnoreBoxes,"
           "\x77" "|setActorFollowBoxes,"
           "\x78" "p|actorSpecialDraw,"
           "\x79" "pp|setActorTalkPos,"
           "\x7A" "p|initActor,"
           "\x7B" "pp|setActorAnimVar,"
           "\x7C" "|setActorIgnoreTurnsOn,"
           "\x7D" "|setActorIgnoreTurnsOff,"
           "\x7E" "|newActor,"
           "\x7F" "p|setActorLayer,"
           "\x80" "|setActorStanding,"
           "\x81" "p|setActorDirection,"
           "\x82" "p|actorTurnToDirection,"
           "\x83" "p|setActorWalkScript,"
           "\x84" "p|setTalkScript,"
           "\x85" "|freezeActor,"
           "\x86" "|unfreezeActor,"
           "\x87" "p|setActorVolume,"
           "\x88" "p|setActorFrequency,"
           "\x89" "p|setActorPan\0"sv},
    {0xAD, "xcameraOps\0"
           "\x32" "|freezeCamera,"
           "\x33" "|unfreezeCamera\0"sv},
    {0xAE, "xverbOps\0"
           "\x96" "p|verbInit,"
           "\x97" "|verbNew,"
           "\x98" "|verbDelete,"
           "\x99" "s|verbLoadString,"
           "\x9A" "pp|verbSetXY,"
           "\x9B" "|verbOn,"
           "\x9C" "|verbOff,"
           "\x9D" "p|verbSetColor,"
           "\x9E" "p|verbSetHiColor,"
           "\xA0" "p|verbSetDimColor,"
           "\xA1" "|verbSetDim,"
           "\xA2" "p|verbSetKey,"
           "\xA3" "p|verbLoadImg,"
           "\xA4" "p|verbSetToString,"
           "\xA5" "|verbSetCenter,"
           "\xA6" "p|verbSetCharset,"
           "\xA7" "p|verbSetLineSpacing\0"sv},
    {0xAF, "p|startSound\0"sv},
    {0xB1, "p|stopSound\0"sv},
    {0xB2, "l|soundKludge\0"sv},
    {0xB3, "xsystem\0"
           "\x28" "|restart,"
           "\x29" "|quit\0"sv},
    {0xB4, "xsaveRestoreVerbs\0"
           "\xB4" "ppp|saveVerbs,"
           "\xB5" "ppp|restoreVerbs,"
           "\xB6" "ppp|deleteVerbs\0"sv},
    {0xB5, "ps|setObjectName\0"sv},
    {0xB6, "|getDateTime\0"sv},
    {0xB7, "ppppp|drawBox\0"sv},
    {0xB9, "s|startVideo\0"sv},
    {0xBA, "ykernelSetFunctions\0"
           "\x0B" "|lockObject,"
           "\x0C" "|unlockObject,"
           "\x0D" "|remapCostume,"
           "\x0E" "|remapCostumeInsert,"
           "\x0F" "|setVideoFrameRate,"
           "\x14" "|setBoxScale,"
           "\x15" "|setScaleSlot,"
           "\x16" "|setBannerColors,"
           "\x17" "|setActorChoreLimbFrame,"
           "\x18" "|clearTextQueue,"
           "\x19" "|saveGameWrite,"
           "\x1A" "|saveGameRead,"
           "\x1B" "|saveGameReadName,"
           "\x1C" "|saveGameStampScreenshot,"
           "\x1D" "|setKeyScript,"
           "\x1E" "|killAllScriptsButMe,"
           "\x1F" "|stopAllVideo,"
           "\x20" "|writeRegistryValue,"
           "\x21" "|paletteSetIntensity,"
           "\x22" "|queryQuit,"
           "\x6C" "|buildPaletteShadow,"
           "\x6D" "|setPaletteShadow,"
           "\x76" "|blastShadowObject,"
           "\x77" "|superBlastObject\0"sv},
    {0xC8, "rlp|startScriptQuick\0"sv},
    {0xC9, "lppp|startObjectQuick\0"sv},
    {0xCA, "lp|pickOneOf\0"sv},
    {0xCB, "plp|pickOneOfDefault\0"sv},
    {0xCD, "rlp|isAnyOf\0"sv},
    {0xCE, "rp|getRandomNumber\0"sv},
    {0xCF, "rpp|getRandomNumberRange\0"sv},
    {0xD0, "rlp|ifClassOfIs\0"sv},
    {0xD1, "rp|getState\0"sv},
    {0xD2, "rp|getOwner\0"sv},
    {0xD3, "rp|isScriptRunning\0"sv},
    {0xD5, "rp|isSoundRunning\0"sv},
    {0xD6, "rp|abs\0"sv},
    {0xD8, "rykernelGetFunctions\0"
           "\x73" "|getWalkBoxAt,"
           "\x74" "|isPointInBox,"
           "\xCE" "|getRGBSlot,"
           "\xD3" "|getKeyState,"
           "\xD7" "|getBox,"
           "\xD8" "|findBlastObject,"
           "\xD9" "|actorHit,"
           "\xDA" "|lipSyncWidth,"
           "\xDB" "|lipSyncHeight,"
           "\xDC" "|actorTalkAnimation,"
           "\xDD" "|getMasterSFXVol,"
           "\xDE" "|getMasterVoiceVol,"
           "\xDF" "|getMasterMusicVol,"
           "\xE0" "|readRegistryValue\0"sv},
    {0xD9, "rpp|isActorInBox\0"sv},
    {0xDA, "rpp|getVerbEntrypoint\0"sv},
    {0xDB, "rpp|getActorFromXY\0"sv},
    {0xDC, "rpp|findObject\0"sv},
    {0xDD, "rpp|getVerbFromXY\0"sv},
    {0xDF, "rpp|findInventory\0"sv},
    {0xE0, "rp|getInventoryCount\0"sv},
    {0xE1, "rpp|getAnimateVariable\0"sv},
    {0xE2, "rp|getActorRoom\0"sv},
    {0xE3, "rp|getActorWalkBox\0"sv},
    {0xE4, "rp|getActorMoving\0"sv},
    {0xE5, "rp|getActorCostume\0"sv},
    {0xE6, "rp|getActorScaleX\0"sv},
    {0xE7, "rp|getActorLayer\0"sv},
    {0xE8, "rp|getActorElevation\0"sv},
    {0xE9, "rp|getActorWidth\0"sv},
    {0xEA, "rp|getObjectDir\0"sv},
    {0xEB, "rp|getObjectX\0"sv},
    {0xEC, "rp|getObjectY\0"sv},
    {0xED, "rp|getActorChore\0"sv},
    {0xEE, "rpp|getDistObjObj\0"sv},
    {0xEF, "rpppp|getDistPtPt\0"sv},
    {0xF0, "rp|getObjectImageX\0"sv},
    {0xF1, "rp|getObjectImageY\0"sv},
    {0xF2, "rp|getObjectImageWidth\0"sv},
    {0xF3, "rp|getObjectImageHeight\0"sv},
    {0xF4, "rp|getVerbX\0"sv},
    {0xF5, "rp|getVerbY\0"sv},
    {0xF6, "rps|stringWidth\0"sv},
    {0xF7, "rp|getActorZPlane\0"sv},
};
// Needed because the loop that fills slotsV8 would let a later entry replace an earlier one with
// the same opcode without notice. It does not ask for a complete table: 0x6D to 0x6F, for example,
// have no entry and keep empty slots.
static_assert(tables::eachOpcodeOnce(descriptorsV8));

// The calls that start a script by its number, flagged beside their descriptors.
constexpr std::uint8_t scriptStartsV8[] = {0x79, 0x7A, 0xC8, 0x7D};
// Checks the bare opcode numbers against the table at compile time, so that renumbering a call
// cannot leave the list behind. 0xC8 belongs in it although its descriptor begins with r, as those
// of the get functions do, while version 6 has startScriptQuick without the r. startObjectEx
// (0x7F) and startObjectQuick (0xC9) stay out, as they start an object's code and not a script by
// its number.
static_assert(tables::flagsScriptStarts(descriptorsV8, scriptStartsV8));
// Selectors are compared within one list only, as the opcode has already chosen the list. 0xCA is
// XY under the print heads, undim under 0x70 and undim2 under 0x74. Opcodes are a separate set of
// numbers again: the opcode 0xC8 is startScriptQuick, the selector 0xC8 is baseop.
static_assert(tables::eachSelectorOnce(descriptorsV8));

// The template argument sizes the storage and the function argument fills it, so both must name
// the same table. The first byte of an entry is its selector and cannot be read as text: in
// actorOps 0x7C is itself the bar character, so that entry reads "||setActorIgnoreTurnsOn". A
// search for the first bar that began at the selector would stop one character too early.
constexpr auto entryIndexesV8 = tables::indexTable<tables::entryListCount(descriptorsV8)>(descriptorsV8);

// Indexed by opcode; an empty view marks a byte with no descriptor.
constexpr auto slotsV8 = [] {
    // 256 slots cover the whole range of std::uint8_t, so an opcode read from a script can index
    // the array without a range check. The slots start out empty, and those with no table entry
    // stay so.
    std::array<std::string_view, 256> slots{};
    // Each opcode selects its slot, so entries may stand in any order in the table. Only the view
    // is copied; the text remains in the literals and in the joined print arrays, which last as
    // long as the program.
    for (const OpcodeEntry& e : descriptorsV8) slots[e.opcode] = e.descriptor;
    return slots;
}();

}  // namespace

// Returns a view into constant text, which the caller may keep without copying. Opcode 0x7E gives
// "p|return", one stack item and the name, while 0x66 gives no value because the table has no
// entry for it.
std::optional<std::string_view> descriptorV8(std::uint8_t opcode) {
    // An empty slot becomes nullopt, so a caller can tell an unknown byte from an instruction
    // without arguments. The latter is never empty: "|breakHere" still has its bar and name.
    if (slotsV8[opcode].empty()) return std::nullopt;
    // The written NUL is part of the view: "p|delay" and its NUL have a size of 8. For a head with
    // entries the view runs on past inner NULs, so it must not be handled as a C string, which
    // would end at the first one.
    return slotsV8[opcode];
}

// No special cases come first, unlike in version 6, because no opcode here has a second form. The
// index and the descriptor of one opcode thus describe the same text. If a second form were added
// to descriptorV8, this lookup would need the same test.
const EntryIndex* entryIndexV8(std::uint8_t opcode) { return entryIndexesV8.of(opcode); }

// Answers from the short list and not from the printed name, so no text is compared while
// decoding. 0x7D, jumpToScript, gives true; 0x7C, stopScript, gives false although it too takes a
// script.
bool startsScriptV8(std::uint8_t opcode) {
    // The list is not sorted, 0xC8 standing before 0x7D, so the scan must go on until it finds a
    // match or runs out. A binary search would need the list put in order first.
    for (const std::uint8_t s : scriptStartsV8) {
        if (s == opcode) return true;
    }
    // Bytes without a descriptor end here as well, so the question can be asked before or after
    // the descriptor lookup.
    return false;
}

}  // namespace decompiler
