// Whole runs whose output is fixed character for character: small scripts through the
// real tables, the stops and the block patterns that the other tests do not reach, each
// row saying which fault it would catch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "support/script_writer.h"
#include "support/run_program.h"

namespace retrace6test {
namespace {

using testsupport::le32;
using testsupport::operator+;
using testsupport::bytesOf;
using testsupport::hex;

const std::string retrace6 = PROGRAM_PATH;

struct Row {
    const char* why;
    const char* switches;
    Bytes file;
    std::string out;
    int status = 0;
};

void expectRows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const Decompiled d = decompile(r.file, r.switches);
        EXPECT_EQ(d.out, r.out);
        EXPECT_EQ(d.status, r.status);
    }
}

// "END" and the values left on the stack, top first.
std::string endWithStack(const std::vector<std::string>& topFirst) {
    std::string text = "END\nStack count: " + std::to_string(topFirst.size()) + "\nStack contents:\n";
    for (const std::string& entry : topFirst) text += entry + "\n";
    return text;
}

// ---- The command line, through the program --------------------------------------------

TEST(Conformance, VersionSwitchesThroughTheProgram) {
    // Version 8: push 5, push 1, setState. Read as version 6 the same bytes are other pushes.
    const Bytes setStateV8 = scrp(ScriptWriter(8).push(5).push(1).call(0x8A, "setState"));
    // Version 6: two pushes and startSound, then two pushes and panCameraTo.
    const Bytes soundAndCamera = scrp(ScriptWriter(6)
                                          .pushByte(1).pushByte(2).call(0x74, "startSound")
                                          .pushByte(3).pushByte(4).call(0x78, "panCameraTo"));
    const struct {
        const char* why;
        std::vector<std::string> args;
        Bytes file;
        const char* out;
    } cases[] = {
        {"-p then -8: the last decides, version 8", {"-p", "-8", "s.scr"}, setStateV8,
         "[0000] (8A) setState(5,1)\nEND\n"},
        {"-8 then -p: version 6 in the Humongous dialect, startSound takes two", {"-8", "-p", "s.scr"},
         soundAndCamera,
         "[0000] (74) startSound(1,2)\n[0005] (78) panCameraTo(4)\nEND\nStack count: 1\nStack contents:\n3\n"},
        {"-P is -p", {"-P", "s.scr"}, soundAndCamera,
         "[0000] (74) startSound(1,2)\n[0005] (78) panCameraTo(4)\nEND\nStack count: 1\nStack contents:\n3\n"},
        {"-p7: version 7, and the Humongous flag stays set", {"-p7", "s.scr"}, soundAndCamera,
         "[0000] (74) startSound(1,2)\n[0005] (78) panCameraTo(3,4)\nEND\n"},
        {"letters of one argument combine: -8c", {"-8c", "s.scr"}, setStateV8, "[0000] setState(5,1)\nEND\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto r = testsupport::runProgram(retrace6, c.args, {{"s.scr", c.file}});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Conformance, AnEmptyArgumentIsAFileName) {
    // Only an argument that begins with "-" is a switch; an empty one names a file.
    const auto r = testsupport::runProgram(retrace6, {""});
    EXPECT_EQ(r.out, "Unable to open \n");
    EXPECT_EQ(r.status, 1);
}

// ---- Containers ---------------------------------------------------------------------------

TEST(Conformance, ContainerHeaders) {
    expectRows({
        {"a version-8 script number is signed", "-8", lscr(8, -5, hex("6E C8 00 00 00")),
         "Script# -5\n[0000] (6E) var200 += 1\nEND\n"},
        {"the Humongous dialect reads the version-6 header: one byte", "-p", lscr(6, 200, hex("4E 07")),
         "Script# 200\n[0000] (4E) var7 += 1\nEND\n"},
        {"a version-7 LSCR of ten bytes is all header", "-7", bytesOf("LSCR") + hex("00 00 00 00  34 12"),
         "Script# 4660\nEND\n"},
        {"version-7 events print in hex, offsets from the tag", "-7",
         block("VERB", hex("AB 13 00  01 0F 00  00"), hex("4E C8 4E C9 4E CA")),
         "Events:\n  AB - 0013\n   1 - 000F\n[000F] (4E) var200 += 1\n[0011] (4E) var201 += 1\n"
         "[0013] (4E) var202 += 1\nEND\n"},
        {"version-8 verb numbers print as signed decimals, two columns wide", "-8",
         block("VERB", le32(100) + le32(20) + le32(0xFFFFFFFF) + le32(25) + le32(0), hex("6E C8 00 00 00")),
         "  100 - 0000\n  -1 - 0005\n[0000] (6E) var200 += 1\nEND\n"},
    });
}

// ---- Calls through the real tables ------------------------------------------------------

TEST(Conformance, CallsThroughTheTables) {
    expectRows({
        {"no letters: empty parentheses", "-8",
         scrp(ScriptWriter(8).call(0x67, "breakHere").call(0x67, "breakHere")),  // two: nine bytes are too few
         "[0000] (67) breakHere()\n[0001] (67) breakHere()\nEND\n"},
        {"two pops print in push order", "-8", scrp(ScriptWriter(8).push(5).push(1).call(0x8A, "setState")),
         "[0000] (8A) setState(5,1)\nEND\n"},
        {"a pushed call prints inside the statement that takes it", "-8",
         scrp(ScriptWriter(8).push(5).call(0xD1, "getState, pushed").setVar(200)),
         "[0000] (6D) var200 = getState(5)\nEND\n"},
        {"a list then a pop", "-8",
         scrp(ScriptWriter(8).push(7).push(1).push(2).push(2).call(0x7A, "startScript")),
         "[0000] (7A) startScript(7,[1,2])\nEND\n"},
        {"a message prints before the stack values", "-8",
         scrp(ScriptWriter(8).push(2).call(0x8F, "talkActor").message("Hi")),
         "[0000] (8F) talkActor(\"Hi\",2)\nEND\n"},
        {"an empty message leaves its place empty", "-6",
         scrp(ScriptWriter(6).pushByte(2).call(0xBA, "talkActor").message("")), "[0000] (BA) talkActor(,2)\nEND\n"},
        {"a list selector with no entry: the head's name and the whole list", "-8",
         scrp(ScriptWriter(8).push(99).push(42).push(2).call(0xBA, "kernelSetFunctions")),
         "[0000] (BA) kernelSetFunctions([99,42])\nEND\n"},
        {"a list of only its selector prints empty", "-8",
         scrp(ScriptWriter(8).push(11).push(1).call(0xBA, "kernelSetFunctions")), "[0000] (BA) lockObject([])\nEND\n"},
        {"a prefixed entry of no letters leaves the stack alone", "-8",
         scrp(ScriptWriter(8).push(10).push(20).call(0x93, "printLine").byte(0xC8)),
         "[0000] (93) printLine_baseop()\n" + endWithStack({"20", "10"})},
        {"z takes one item in version 8", "-8", scrp(ScriptWriter(8).push(4).push(9).call(0xA6, "pickupObject")),
         "[0000] (A6) pickupObject(9)\n" + endWithStack({"4"})},
        {"z takes one item in version 7", "-7",
         scrp(ScriptWriter(7).pushByte(4).pushByte(9).call(0x84, "pickupObject")),
         "[0000] (84) pickupObject(9)\n" + endWithStack({"4"})},
        {"z then p, version 6: three items", "-6",
         scrp(ScriptWriter(6).pushByte(1).pushByte(2).pushByte(3).call(0x80, "putActorAtObject")),
         "[0000] (80) putActorAtObject(1,2,3)\nEND\n"},
        {"z then p, version 7: two items", "-7",
         scrp(ScriptWriter(7).pushByte(1).pushByte(2).pushByte(3).call(0x80, "putActorAtObject")),
         "[0000] (80) putActorAtObject(2,3)\n" + endWithStack({"1"})},
        {"rlp: the list is on top, the object below it", "-6",
         scrp(ScriptWriter(6)
                  .pushByte(9).pushByte(1).pushByte(2).pushByte(2)
                  .call(0x6D, "ifClassOfIs, pushed").setVarByte(200)),
         "[0000] (42) var200 = ifClassOfIs(9,[1,2])\nEND\n"},
        {"plp: pop, list, pop, printed deepest first", "-6",
         scrp(ScriptWriter(6)
                  .pushByte(7).pushByte(1).pushByte(2).pushByte(2).pushByte(9)
                  .call(0xCC, "pickOneOfDefault")),
         "[0000] (CC) pickOneOfDefault(7,[1,2],9)\nEND\n"},
        {"wps: a word, a pop, a message; the message prints first", "-6",
         scrp(ScriptWriter(6).pushByte(9).call(0xA4, "arrayOps").byte(0xCD).word(5).message("A")),
         "[0000] (A4) arrayOps205(\"A\",9,5)\nEND\n"},
        {"rsp: the message is read, then the pop", "-6",
         scrp(ScriptWriter(6).pushByte(2).call(0xDA, "openFile, pushed").message("A").setVarByte(200)),
         "[0000] (42) var200 = openFile(2,\"A\")\nEND\n"},
    });
}

TEST(Conformance, OpcodesWhoseFormDependsOnTheVersion) {
    const Bytes twoThen78 = scrp(ScriptWriter(6).pushByte(1).pushByte(2).call(0x78, "panCameraTo"));
    const Bytes twoThen74 = scrp(ScriptWriter(6).pushByte(1).pushByte(2).call(0x74, "startSound"));
    const Bytes twoThen7A = scrp(ScriptWriter(6).pushByte(1).pushByte(2).call(0x7A, "setCameraAt"));
    expectRows({
        {"panCameraTo takes one item in version 6", "-6",
         twoThen78, "[0000] (78) panCameraTo(2)\n" + endWithStack({"1"})},
        {"and in the Humongous dialect", "-p", twoThen78, "[0000] (78) panCameraTo(2)\n" + endWithStack({"1"})},
        {"setCameraAt takes one item in version 6", "-6",
         twoThen7A, "[0000] (7A) setCameraAt(2)\n" + endWithStack({"1"})},
        {"startSound takes one item in version 6", "-6",
         twoThen74, "[0000] (74) startSound(2)\n" + endWithStack({"1"})},
        {"and in version 7", "-7", twoThen74, "[0000] (74) startSound(2)\n" + endWithStack({"1"})},
        {"version 8's panCameraTo always takes two", "-8",
         scrp(ScriptWriter(8).push(1).push(2).call(0x8C, "panCameraTo")), "[0000] (8C) panCameraTo(1,2)\nEND\n"},
    });
}

TEST(Conformance, SelectorEntriesThatLookAlike) {
    expectRows({
        {"setActorNeverZClip without an argument", "-6",
         scrp(ScriptWriter(6).pushByte(1).call(0x9D, "actorSet").byte(0x5D)),
         "[0000] (9D) setActorNeverZClip()\n" + endWithStack({"1"})},
        {"setActorNeverZClip with one, by 0x5E", "-6",
         scrp(ScriptWriter(6).pushByte(1).call(0x9D, "actorSet").byte(0x5E)),
         "[0000] (9D) setActorNeverZClip(1)\nEND\n"},
        {"setActorAnimSpeed takes the speed pushed before it", "-6",
         scrp(ScriptWriter(6).pushByte(2).call(0x9D, "actorSet").byte(0x61)),
         "[0000] (9D) setActorAnimSpeed(2)\nEND\n"},
        {"and so in version 7", "-7",
         scrp(ScriptWriter(7).pushByte(2).call(0x9D, "actorSet").byte(0x61)),
         "[0000] (9D) setActorAnimSpeed(2)\nEND\n"},
        {"setActorNeverZClip with one, by 0xE1", "-6",
         scrp(ScriptWriter(6).pushByte(1).call(0x9D, "actorSet").byte(0xE1)),
         "[0000] (9D) setActorNeverZClip(1)\nEND\n"},
        {"darkenPalette with three", "-6",
         scrp(ScriptWriter(6).pushByte(1).pushByte(2).pushByte(3).call(0x9C, "roomOps").byte(0xB3)),
         "[0000] (9C) darkenPalette(1,2,3)\nEND\n"},
        {"darkenPalette with five", "-6",
         scrp(ScriptWriter(6)
                  .pushByte(1).pushByte(2).pushByte(3).pushByte(4).pushByte(5)
                  .call(0x9C, "roomOps").byte(0xB6)),
         "[0000] (9C) darkenPalette(1,2,3,4,5)\nEND\n"},
        {"print_actor_begin takes an argument", "-6",
         scrp(ScriptWriter(6).pushByte(5).call(0xB8, "print_actor").byte(0xFE)),
         "[0000] (B8) print_actor_begin(5)\nEND\n"},
        {"print_0_begin takes none", "-6", scrp(ScriptWriter(6).pushByte(5).call(0xB4, "print_0").byte(0xFE)),
         "[0000] (B4) print_0_begin()\n" + endWithStack({"5"})},
        {"0xB4 as opcode and as entry", "-8",
         scrp(ScriptWriter(8).push(1).push(2).push(3).call(0xB4, "saveRestoreVerbs").byte(0xB4)),
         "[0000] (B4) saveVerbs(1,2,3)\nEND\n"},
        {"0x74 in actorOps", "-8", scrp(ScriptWriter(8).call(0xAC, "actorOps").byte(0x74)),
         "[0000] (AC) setActorNeverZClip?()\nEND\n"},
        {"0x74 in kernelGetFunctions, pushed", "-8",
         scrp(ScriptWriter(8).push(0x74).push(1).call(0xD8, "kernelGetFunctions, pushed").setVar(200)),
         "[0000] (6D) var200 = isPointInBox([])\nEND\n"},
        {"dim2 reads its array number as a 32-bit word after the sub-opcode", "-8",
         scrp(ScriptWriter(8).push(1).push(2).call(0x74, "dim2").byte(0x0A).word(100)),
         "[0000] (74) dim2-scummvar(100,1,2)\nEND\n"},
    });
}

TEST(Conformance, UnknownSubOpcodesStopWithTheHeadsName) {
    expectRows({
        {"cursorCommand, with the stack count", "-6",
         scrp(ScriptWriter(6).pushByte(1).call(0x6B, "cursorCommand").byte(0x98)),
         "Unknown opcode cursorCommand:0x98 (stack count 1)\n", 1},
        {"version-8 wait", "-8", scrp(ScriptWriter(8).call(0x69, "wait").byte(0x50)),
         "Unknown opcode wait:0x50 (stack count 0)\n", 1},
        {"a prefixed head names the part after its x", "-8", scrp(ScriptWriter(8).call(0x93, "printLine").byte(0x50)),
         "Unknown opcode printLine:0x50 (stack count 0)\n", 1},
        {"the version-6 print heads too", "-6", scrp(ScriptWriter(6).call(0xB4, "print_0").byte(0x98)),
         "Unknown opcode print_0:0x98 (stack count 0)\n", 1},
        {"a head's name is printed as stored, letters and bar included", "-6",
         scrp(ScriptWriter(6).call(0xE0, "unknownE0").byte(0x01)),
         "Unknown opcode p|unknownEO:0x1 (stack count 0)\n", 1},
    });
}

// Only a constant selects an entry of a list-selected call. A variable's or an array's
// number is not the value it holds at run time, so selecting by it would print a call the
// script may never make; such a list prints under the head's own name, whole.
TEST(Conformance, AListLedByANonConstantSelectsNothing) {
    expectRows({
        {"a variable (number 11, lockObject's selector)", "-8",
         scrp(ScriptWriter(8).pushVar(11).push(1).call(0xBA, "kernelSetFunctions")),
         "[0000] (BA) kernelSetFunctions([VAR_CAMERA_DEST_X])\nEND\n"},
        {"an array element of array 11", "-8",
         scrp(ScriptWriter(8).push(0).readArray(11).push(1).call(0xBA, "kernelSetFunctions")),
         "[0000] (BA) kernelSetFunctions([array-11[0]])\nEND\n"},
    });
}

// ---- Messages inside calls ------------------------------------------------------------

TEST(Conformance, MessagesInsideCalls) {
    expectRows({
        {"version-8 escapes read 32-bit words", "-8",
         scrp(ScriptWriter(8)
                  .push(2)
                  .call(0x8F, "talkActor").raw(hex("FF 04 03 00 00 00  FF 09 FF FF FF FF")).message("A")),
         "[0000] (8F) talkActor(:VAR_MOUSE_X::startanim=-1:\"A\",2)\nEND\n"},
        {"a variable in a message takes the version's name", "-7",
         scrp(ScriptWriter(7).pushByte(2).call(0xBA, "talkActor").raw(hex("FF 04 27 00")).message("")),
         "[0000] (BA) talkActor(:VAR_CAMERA_DEST_>:,2)\nEND\n"},
    });
}

// ---- Stack lists and dups ---------------------------------------------------------------

TEST(Conformance, ListCountsFromAnEmptyStack) {
    const Bytes beginCutscene = scrp(hex("68 00"));  // a list with nothing pushed (the 00 pads the file)
    expectRows({
        {"the missing count is no constant", "", beginCutscene,
         "No items on stack to pop!\nstackList with variable number of arguments, cannot disassemble\n", 1},
        {"under -h the empty pop stops first", "-h", beginCutscene, "No items on stack to pop!\n", 1},
    });
}

TEST(Conformance, DupOfADupPrintsNothingAndUsesUpANumber) {
    ScriptWriter s;
    s.pushVarByte(6).dup();  // 0000: dup[1] = var6
    s.dup();                 // 0003: takes dup[1]'s number, prints nothing
    s.discard();             // 0004: a dup copy dropped: back on the stack
    s.pushVarByte(7).dup();  // 0005: the next number is 3
    expectRows({{"dups through a script", "", scrp(s),
                 "[0000] (0C) dup[1] = var6\n[0003] (0C) dup[3] = var7\n" +
                     endWithStack({"dup[3]", "dup[3]", "dup[1]", "dup[1]", "dup[1]"})}});
}

// A list can hold no more items than the stack can: a larger count is refused with one
// line and status 1, before anything is popped, rather than printing a placeholder line
// for every missing item (a 32-bit count would print billions of them).
TEST(Conformance, AListCountAboveTheStackSizeIsRefused) {
    const Bytes file = scrp(ScriptWriter(6).pushByte(130).call(0x68, "beginCutscene"));
    expectRows({
        {"130 items", "", file, "stackList with 130 arguments, more than the stack holds, cannot disassemble\n", 1},
        {"the same under -h", "-h", file, "stackList with 130 arguments, more than the stack holds, cannot disassemble\n", 1},
    });
}

// ---- Block patterns ----------------------------------------------------------------------

TEST(Conformance, BranchesTakenWhenTrueNegateTheirBlockCondition) {
    // if (var6 == 1) { var7 = 1 } else if <branch taken when true on var6 == 2> ...
    ScriptWriter e;
    auto second = e.label(), third = e.label(), done = e.label();
    e.pushVarByte(6).pushByte(1).binop("==").jumpUnless(second);
    e.pushByte(1).setVarByte(7).jump(done);
    e.place(second).pushVarByte(6).pushByte(2).binop("==").jumpIf(third);
    e.pushByte(2).setVarByte(7).jump(done);
    e.place(third).pushByte(3).setVarByte(7);
    e.place(done);
    ScriptWriter w;
    auto loopEnd = w.label();
    auto top = w.here();
    w.pushVarByte(6).pushByte(10).binop("<").jumpIf(loopEnd);
    w.op(0x4E, "var6 += 1").byte(6).jump(top);
    w.place(loopEnd);
    expectRows({
        {"else-if", "", scrp(e),
         "[0000] (5D) if (var6 == 1) {\n"
         "[0008] (42)   var7 = 1\n"
         "[000C] (5C) } else if (!(var6 == 2)) {\n"
         "[0017] (42)   var7 = 2\n"
         "[001D] (73) } else {\n"
         "[001B] (42)   var7 = 3\n"
         "[0022] (**) }\n"
         "END\n"},
        {"while", "", scrp(w), "[0000] (5C) while (!(var6 < 10)) {\n[0008] (4E)   var6 += 1\n[000D] (**) }\nEND\n"},
    });
}

TEST(Conformance, ElseAndElseIfInVersion8) {
    // if (var200 == 1) { var201 = 1 } else if (var200 == 2) { var201 = 2 } else { var201 = 3 },
    // with five-byte jumps and 32-bit displacements.
    ScriptWriter s(8);
    auto second = s.label(), third = s.label(), done = s.label();
    s.pushVar(200).push(1).binop("==").jumpUnless(second);   // 0000
    s.push(1).setVar(201).jump(done);                        // 0010
    s.place(second).pushVar(200).push(2).binop("==").jumpUnless(third);  // 001F
    s.push(2).setVar(201).jump(done);                        // 002F
    s.place(third).push(3).setVar(201);                      // 003E
    s.place(done).call(0x7B, "stopObjectCode");              // 0048
    expectRows({
        {"no switches", "-8", scrp(s),
         "[0000] (65) if (var200 == 1) {\n"
         "[0010] (6D)   var201 = 1\n"
         "[001A] (65) } else if (var200 == 2) {\n"
         "[002F] (6D)   var201 = 2\n"
         "[003D] (66) } else {\n"
         "[0039] (6D)   var201 = 3\n"
         "[0048] (**) }\n"
         "[0048] (7B) stopObjectCode()\n"
         "END\n"},
        {"-o", "-8o", scrp(s),
         "[0000] (65) if (var200 == 1) /*001F*/ {\n"
         "[0010] (6D)   var201 = 1\n"
         "[001A] (65) } else if (var200 == 2) /*003E*/ {\n"
         "[002F] (6D)   var201 = 2\n"
         "[003D] (66) } else /*0048*/ {\n"
         "[0039] (6D)   var201 = 3\n"
         "[0048] (**) }\n"
         "[0048] (7B) stopObjectCode()\n"
         "END\n"},
    });
}

TEST(Conformance, LessCommonBlockPatterns) {
    expectRows({
        // The inner if part ends in a jump that opens an else part in which nothing prints;
        // the outer if part's closing jump then replaces the waiting else line, and only the
        // outer one is ever printed.
        {"a waiting else line is replaced by the next one", "",
         scrp(hex("02 06  5D 0D 00"    // 0000  if (var6) to 0012
                  "02 09  5D 03 00"    // 0005  if (var9) to 000D
                  "73 02 00"           // 000A  else part 000D to 000F
                  "00 05"              // 000D  push 5: the else part holds no statement
                  "73 03 00"           // 000F  else part 0012 to 0015
                  "4E 07  4E 08")),    // 0012
         "[0000] (5D) if (var6) {\n"
         "[0005] (5D)   if (var9) {\n"
         "[000F] (**)   }\n"
         "[0011] (73) } else {\n"
         "[000A] (4E)   var7 += 1\n"
         "[0014] (4E)   g_num_actor += 1\n"
         "[0016] (**) }\n" +
             endWithStack({"5"})},
        // The else part opened at 0007 ends with a jump back to 0007, where the statement of
        // that jump began: it counts as a while, so the branch at 000C forms no else-if even
        // though the jump before its target goes to the end of the else part.
        {"an else part that ends by jumping back to its own jump is a while: no else-if in it", "",
         scrp(hex("02 06  5D 05 00"    // 0000  if (var6) to 000A
                  "4E 07"              // 0005
                  "73 0F 00"           // 0007  else part 000A to 0019
                  "02 09  5D 05 00"    // 000A  to 0014
                  "4E 08"              // 000F
                  "73 05 00"           // 0011  to 0019, the else part's end
                  "4E 09"              // 0014
                  "73 EE FF")),        // 0016  back to 0007
         "[0000] (5D) if (var6) {\n"
         "[0005] (4E)   var7 += 1\n"
         "[0009] (73) } else {\n"
         "[0007] (5D)   if (var9) {\n"
         "[000F] (4E)     g_num_actor += 1\n"
         "[0013] (73)   } else {\n"
         "[0011] (4E)     var9 += 1\n"
         "[0016] (73)     jump 7\n"
         "[0019] (**)   }\n"
         "[0019] (**) }\n"
         "END\n"},
        {"a raw branch to a negative target prints 32 bits", "", scrp(hex("02 06 5D F0 FF 4E 07")),
         "[0000] (5D) unless (var6) jump fffffff5\n[0005] (4E) var7 += 1\nEND\n"},
        {"-o leaves raw forms alone", "-io", scrp(hex("02 06 5D 02 00 4E 07 4E 07")),
         "[0000] (5D) unless (var6) jump 7\n[0005] (4E) var7 += 1\n[0007] (4E) var7 += 1\nEND\n"},
    });
}

}  // namespace
}  // namespace retrace6test
