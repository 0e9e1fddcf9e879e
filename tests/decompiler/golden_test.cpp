// Whole scripts of every version, built with the bytecode writer and run through the
// program; each output is compared in full with its golden file in tests/golden/.
//
// A golden file holds the command line, the script in hex (one instruction a line, with
// its offset and what it does), the exit status and the expected output. After a
// deliberate change, regenerate them and review the diff like code:
//
//   RETRACE6_UPDATE_GOLDEN=1 build/tests/decompiler_tests --gtest_filter='Golden.*'
//
// The same command rewrites the example scripts in examples/decompiler/, which the
// test otherwise checks against the bytes built here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/script_writer.h"
#include "support/run_program.h"

namespace retrace6test {
namespace {

using testsupport::le32;
using testsupport::Bytes;

const std::filesystem::path sourceRoot = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
const std::filesystem::path goldenDir = sourceRoot / "tests" / "golden";
const std::filesystem::path exampleDir = sourceRoot / "examples" / "decompiler";

bool updating() {
    const char* flag = std::getenv("RETRACE6_UPDATE_GOLDEN");
    return flag != nullptr && std::string(flag) == "1";
}

std::string hexLine(const Bytes& bytes, const std::string& what) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char two[4];
        std::snprintf(two, sizeof two, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        text += two;
    }
    if (text.size() < 30) text.append(30 - text.size(), ' ');
    return text + "  # " + what + "\n";
}

Bytes tagAndLength(std::string_view tag, std::size_t length) {
    Bytes out(tag.begin(), tag.end());
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    return out;
}

// One golden script: the container header (with its listing) and the code.
struct Golden {
    std::string name;
    std::string what;
    std::vector<std::string> switches;
    bool example = false;
    Bytes header;
    std::string headerListing;
    ScriptWriter code;
    std::size_t codeOffset = 0;  // the script offset of the code's first byte

    Bytes file() const {
        Bytes out = header;
        const Bytes body = code.code();
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

Golden withHeader(std::string name, std::string what, std::vector<std::string> switches, bool example,
                  ScriptWriter code, const std::function<void(Golden&)>& makeHeader) {
    Golden g{std::move(name), std::move(what), std::move(switches), example, {}, {}, std::move(code)};
    makeHeader(g);
    return g;
}

void lscrHeader(Golden& g, int version, std::uint32_t number) {
    const int numberBytes = version == 6 ? 1 : version == 7 ? 2 : 4;
    const std::size_t length = 8 + static_cast<std::size_t>(numberBytes) + g.code.code().size();
    g.header = tagAndLength("LSCR", length);
    g.headerListing = hexLine(g.header, "LSCR, block length");
    Bytes number_;
    for (int i = 0; i < numberBytes; ++i) number_.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    g.headerListing += hexLine(number_, "script number " + std::to_string(number));
    g.header.insert(g.header.end(), number_.begin(), number_.end());
}

void scrpHeader(Golden& g) {
    g.header = tagAndLength("SCRP", 8 + g.code.code().size());
    g.headerListing = hexLine(g.header, "SCRP, block length");
}

// --- The scripts ------------------------------------------------------------------

// Version 6, a room's entry script: a cutscene, an actor set up, a random choice
// between two lines, a counting loop and a test of a dup'ed variable.
Golden v6RoomEntry() {
    ScriptWriter s(6);
    s.pushByte(1).pushByte(1).call(0x68, "beginCutscene, list of 1");
    s.pushByte(1).call(0x9D, "actorSet").byte(0xC5);
    s.pushByte(23).call(0x9D, "actorSet").byte(0x4C);
    s.call(0x9D, "actorSet").byte(0x58).message("Bernard");
    s.pushVarByte(1).pushByte(12).push(160).push(120).call(0x7F, "putActorInRoom");
    auto elsePart = s.label(), afterIf = s.label();
    s.pushByte(10).call(0x87, "getRandomNumber, pushed").pushByte(5).binop("<").jumpUnless(elsePart);
    s.call(0xB9, "print_ego").byte(0x4B).raw({'H', 'e', 'l', 'l', 'o', 0xFF, 0x01}).message("there");
    s.jump(afterIf);
    s.place(elsePart).pushByte(1).call(0xBA, "talkActor").raw({'H', 'm', 'm', 0xFF, 0x03}).message("");
    s.place(afterIf).pushByte(0).setVar(0x4000);
    auto loopEnd = s.label();
    auto loopTop = s.here();
    s.pushVar(0x4000).pushByte(3).binop("<").jumpUnless(loopEnd);
    s.incVar(0x4000);
    s.pushVar(0x4000).pushByte(2).call(0x88, "getRandomNumberRange, pushed").setVar(0x8005);
    s.jump(loopTop);
    s.place(loopEnd);
    auto noRoom = s.label();
    s.pushVarByte(4).dup().pushByte(12).binop("==").jumpIf(noRoom);
    s.discard();
    s.call(0x67, "endCutscene");
    s.place(noRoom).call(0x65, "stopObjectCodeA");
    return withHeader("v6_room_entry", "version 6 local script: calls, messages, if/else, while, dup", {"-6"},
                      true, std::move(s), [](Golden& g) { lscrHeader(g, 6, 12); });
}

// Version 6, a verb block: two events, an else-if chain and cursor commands, with the
// block ends shown (-o).
Golden v6VerbEvents() {
    ScriptWriter s(6);
    auto second = s.label(), third = s.label(), done = s.label();
    s.pushVarByte(3).pushByte(1).binop("==").jumpUnless(second);
    s.call(0x6B, "cursorCommand").byte(0x90);
    s.jump(done);
    s.place(second).pushVarByte(3).pushByte(2).binop("==").jumpUnless(third);
    s.pushByte(4).pushByte(7).call(0x6B, "cursorCommand").byte(0x99);
    s.jump(done);
    s.place(third).call(0x6B, "cursorCommand").byte(0x91);
    s.place(done).call(0x66, "stopObjectCodeB");
    return withHeader("v6_verb_events", "version 6 verb block: event table, else-if, offsets shown", {"-6", "-o"},
                      false, std::move(s), [](Golden& g) {
                          // The event table: two entries and the 0; offsets count from the tag.
                          const std::size_t codeStart = 8 + 2 * 3 + 1;
                          const Bytes table = {0x01, static_cast<std::uint8_t>(codeStart), 0x00,
                                               0x0B, static_cast<std::uint8_t>(codeStart + 13), 0x00, 0x00};
                          g.header = tagAndLength("VERB", codeStart + g.code.code().size());
                          g.headerListing = hexLine(g.header, "VERB, block length");
                          g.headerListing += hexLine(Bytes(table.begin(), table.begin() + 3), "event 1 at 000F");
                          g.headerListing += hexLine(Bytes(table.begin() + 3, table.begin() + 6), "event B at 001C");
                          g.headerListing += hexLine(Bytes(table.begin() + 6, table.end()), "end of the event table");
                          g.header.insert(g.header.end(), table.begin(), table.end());
                          g.codeOffset = codeStart;  // offsets count from the tag
                      });
}

// Version 7: the camera calls that take two items, z taking one, variable names of
// version 7 inside a message.
Golden v7Camera() {
    ScriptWriter s(7);
    s.pushVar(7).pushByte(100).call(0x78, "panCameraTo");
    s.push(320).push(200).call(0x7A, "setCameraAt");
    s.pushByte(5).pushByte(9).pushByte(2).pushByte(3).call(0x85, "loadRoomWithEgo");
    s.pushVar(10).call(0xBA, "talkActor").raw({'R', 'o', 'o', 'm', ' ', 0xFF, 0x04, 0x0A, 0x00, 0xFF, 0x0E, 0x02, 0x00})
        .message("!");
    auto other = s.label(), done = s.label();
    s.pushVar(10).pushByte(12).binop("!=").jumpUnless(other);
    s.pushByte(1).pushByte(2).call(0xA9, "wait").byte(0xA8).word(-9);
    s.jump(done);
    s.place(other).call(0xA9, "wait").byte(0xA9);
    s.place(done).call(0x65, "stopObjectCodeA");
    return withHeader("v7_camera", "version 7 script: two-item camera calls, z, names in messages", {"-7"}, true,
                      std::move(s), [](Golden& g) { lscrHeader(g, 7, 2001); });
}

// Version 8, a verb block: printing, array writes of texts and lists, a kernel call
// selected by its list, a wait with a jump operand and a counting loop.
Golden v8Verbs() {
    ScriptWriter s(8);
    s.push(10).push(20).call(0x93, "printLine").byte(0xCA);
    s.call(0x93, "printLine").byte(0xD1).raw({'H', 'i', 0xFF, 0x0C, 0x0F, 0x00, 0x00, 0x00}).message("!");
    s.push(0).call(0x76, "array write").byte(0x14).word(5).message("name");
    s.push(7).push(8).push(2).push(1).call(0x76, "array write").byte(0x15).word(6);
    s.push(11).push(42).push(2).call(0xBA, "kernelSetFunctions");
    s.push(3).call(0x69, "wait").byte(0x1E).word(-10);
    s.push(5).call(0x70, "dim").byte(0x0A).word(100);
    auto loopEnd = s.label();
    auto loopTop = s.here();
    s.pushVar(3).push(640).binop("<").jumpUnless(loopEnd);
    s.incVar(3).call(0x67, "breakHere");
    s.jump(loopTop);
    s.place(loopEnd).call(0x7B, "stopObjectCode");
    return withHeader("v8_verbs", "version 8 verb block: printLine, array writes, lists, while", {"-8"}, true,
                      std::move(s), [](Golden& g) {
                          // Two verbs and the zero word: L = 20; code offsets count from the table.
                          const std::size_t length = 20;
                          Bytes table;
                          g.header = tagAndLength("VERB", 8 + length + g.code.code().size());
                          g.headerListing = hexLine(g.header, "VERB, block length");
                          const Bytes one = le32(2), oneAt = le32(length + 0), two = le32(13), twoAt = le32(length + 0x18);
                          Bytes entry = one;
                          entry.insert(entry.end(), oneAt.begin(), oneAt.end());
                          g.headerListing += hexLine(entry, "verb 2 at 0000");
                          table.insert(table.end(), entry.begin(), entry.end());
                          entry = two;
                          entry.insert(entry.end(), twoAt.begin(), twoAt.end());
                          g.headerListing += hexLine(entry, "verb 13 at 0018");
                          table.insert(table.end(), entry.begin(), entry.end());
                          g.headerListing += hexLine(le32(0), "end of the verb table");
                          const Bytes end = le32(0);
                          table.insert(table.end(), end.begin(), end.end());
                          g.header.insert(g.header.end(), table.begin(), table.end());
                      });
}

// Version 8 under -h: the first empty pop ends the run, everything before it printed.
Golden v8Halt() {
    ScriptWriter s(8);
    s.push(1).setVar(200);
    s.push(5).call(0x8A, "setState");
    s.call(0x67, "breakHere");
    return withHeader("v8_halt", "version 8 under -h: a pop on the empty stack stops the run", {"-8", "-h"}, false,
                      std::move(s), [](Golden& g) { scrpHeader(g); });
}

// The Humongous dialect: startSound takes two items, the camera calls one, z two.
Golden humongousSound() {
    ScriptWriter s(6);
    s.pushByte(1).pushByte(8).call(0x74, "startSound");
    s.pushVarByte(2).call(0x78, "panCameraTo");
    s.pushByte(3).pushByte(4).call(0x84, "pickupObject");
    s.pushByte(1).call(0xDA, "openFile, pushed").message("save.dat").setVarByte(9);
    s.call(0xFA, "unknownFA").byte(0x01).message("bye");
    s.call(0x65, "stopObjectCodeA");
    return withHeader("he_sound", "Humongous dialect (-p): two-item startSound, z taking two", {"-p"}, true,
                      std::move(s), [](Golden& g) { scrpHeader(g); });
}

std::vector<Golden> goldens() {
    std::vector<Golden> all;
    all.push_back(v6RoomEntry());
    all.push_back(v6VerbEvents());
    all.push_back(v7Camera());
    all.push_back(v8Verbs());
    all.push_back(v8Halt());
    all.push_back(humongousSound());
    return all;
}

std::string goldenText(const Golden& g, const testsupport::Run& r) {
    std::string args;
    for (const auto& s : g.switches) args += s + " ";
    std::string text =
        "# retrace6 golden output, compared in full by tests/decompiler/golden_test.cpp; regenerate with\n"
        "# RETRACE6_UPDATE_GOLDEN=1 build/tests/decompiler_tests --gtest_filter='Golden.*' and review the diff.\n"
        "# " + g.what + "\n"
        "command: retrace6 " + args + g.name + ".scr\n"
        "script:\n" + g.headerListing + g.code.listing(g.codeOffset) +
        "status: " + std::to_string(r.status) + "\n"
        "output:\n" + r.out;
    return text;
}

TEST(Golden, WholeScriptsOfEveryVersion) {
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.name);
        const Bytes file = g.file();
        std::vector<std::string> args = g.switches;
        args.push_back(g.name + ".scr");
        const auto r = testsupport::runProgram(PROGRAM_PATH, args, {{g.name + ".scr", file}});
        EXPECT_EQ(r.err, "");
        const std::string text = goldenText(g, r);
        const auto goldenPath = goldenDir / (g.name + ".txt");
        const auto examplePath = exampleDir / (g.name + ".scr");
        if (updating()) {
            std::filesystem::create_directories(goldenDir);
            testsupport::writeFile(goldenPath, testsupport::bytesOf(text));
            if (g.example) {
                std::filesystem::create_directories(exampleDir);
                testsupport::writeFile(examplePath, file);
            }
            continue;
        }
        const auto golden = testsupport::readFile(goldenPath);
        ASSERT_TRUE(golden) << "missing " << goldenPath;
        EXPECT_EQ(text, testsupport::textOf(*golden));
        if (g.example) {
            const auto example = testsupport::readFile(examplePath);
            ASSERT_TRUE(example) << "missing " << examplePath;
            EXPECT_EQ(*example, file) << "the example script is not the one built here";
        }
    }
}

}  // namespace
}  // namespace retrace6test
