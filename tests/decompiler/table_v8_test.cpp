/*
 * Checks the version 8 opcode table in two ways: sweeps over all 256 byte values, and expected
 * text for chosen opcodes. The sweeps look at the optional string that descriptorV8 returns, while
 * the name, head and print tests go through parsedV8, which turns that string into a Parsed record
 * for comparison. The tests share nothing but constant range lists, so they can run in any order.
 */
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "decompiler/tables.h"
#include "descriptor_grammar.h"

namespace {

using decompiler::descriptorV8;
using namespace std::string_view_literals;
using descriptorgrammar::Entry;
using descriptorgrammar::findEntry;
using descriptorgrammar::parseDescriptor;
using descriptorgrammar::Parsed;
using descriptorgrammar::parsed;
using descriptorgrammar::entryListing;
using descriptorgrammar::expectHeads;
using descriptorgrammar::expectNames;
using descriptorgrammar::zUses;

// A missing descriptor is recorded as a failure without stopping the test: the caller gets an
// empty Parsed, so the optional is not dereferenced and the remaining rows still run.
Parsed parsedV8(std::uint8_t opcode) {
    const auto d = descriptorV8(opcode);
    EXPECT_TRUE(d.has_value()) << "opcode " << int(opcode);
    return d ? parsed(*d) : Parsed{};
}

// ---- The byte map ------------------------------------------------------------------------

struct ByteRange {
    int first, last;
};

// Carried out in code by the decoder, never through a descriptor.
constexpr ByteRange coreV8[] = {
    {0x01, 0x16}, {0x64, 0x66}, {0x6D, 0x6F}, {0x71, 0x71}, {0x75, 0x76},
};

// The bytes that have no meaning in version 8.
constexpr ByteRange unknownV8[] = {
    {0x00, 0x00}, {0x17, 0x63}, {0x72, 0x73}, {0x77, 0x78}, {0x80, 0x80}, {0x87, 0x88},
    {0x98, 0x9B}, {0xA9, 0xA9}, {0xB0, 0xB0}, {0xB8, 0xB8}, {0xBB, 0xC7}, {0xCC, 0xCC},
    {0xD4, 0xD4}, {0xD7, 0xD7}, {0xDE, 0xDE}, {0xF8, 0xFF},
};

template <std::size_t N>
bool in(const ByteRange (&ranges)[N], int b) {
    for (const ByteRange& r : ranges)
        if (b >= r.first && b <= r.last) return true;
    return false;
}

// 0x73, the jump of versions 6 and 7, falls among the unknown bytes here.
TEST(TableV8, EveryByteIsExactlyOneOfCoreListedOrUnknown) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const bool listed = descriptorV8(static_cast<std::uint8_t>(b)).has_value();
        // Zero means that no group claims the byte, two that groups overlap. For 0x73 the sum is 0
        // + 0 + 1; a descriptor added there would make it 2 until the byte left unknownV8.
        EXPECT_EQ(int(in(coreV8, b)) + int(listed) + int(in(unknownV8, b)), 1);
    }
}

TEST(TableV8, EveryDescriptorParsesAndNeedsAtMostFiveArguments) {
    for (int b = 0; b < 256; ++b) {
        const auto d = descriptorV8(static_cast<std::uint8_t>(b));
        if (!d) continue;
        SCOPED_TRACE(b);
        Parsed p;
        // An empty string means the descriptor parsed. ASSERT ends the sweep at the first bad one,
        // since the checks below rely on a filled p.
        ASSERT_EQ(parseDescriptor(*d, p), "");
        // "z" takes one stack item in version 8; a "y" head adds its list as one argument.
        const std::size_t own = p.form == 'y' ? 1 : 0;
        if (p.form == 0) {
            EXPECT_LE(p.letters.size(), 5u);
        }
        // In a 'y' list the head's argument leaves four letters for an entry. Elsewhere five are
        // allowed, and 0xAB with selector 0x58 uses them all ("ppppp").
        for (const Entry& e : p.entries) EXPECT_LE(own + e.letters.size(), 5u) << e.name;
        if (!p.prefix.empty()) {
            EXPECT_FALSE(p.pushesResult);
        }
    }
}

// Nothing in version 8 depends on a switch: the forms of versions 6 and 7 that vary are
// fixed here.
TEST(TableV8, FixedFormsOfTheVaryingCalls) {
    // The sv suffix keeps the written \0 in the length, so this text counts 13 characters and its
    // terminator is compared too. A missing descriptor is an empty optional, which compares
    // unequal.
    EXPECT_EQ(descriptorV8(0xAF), std::optional("p|startSound\0"sv));
    EXPECT_EQ(descriptorV8(0x8C), std::optional("pp|panCameraTo\0"sv));
    EXPECT_EQ(descriptorV8(0x8E), std::optional("pp|setCameraAt\0"sv));
}

// The numbers are opcodes in decimal: 158 is 0x9E, 162 is 0xA2, 166 is 0xA6. Comparing whole sets
// catches a missing "z" as well as an extra one.
TEST(TableV8, ZLetterOccursExactlyWhereListed) {
    EXPECT_EQ(zUses(descriptorV8), (std::set<std::string>{"158 loadRoomWithEgo", "162 putActorAtObject", "166 pickupObject"}));
}

TEST(TableV8, NamesPrintedAsTheyStand) {
    expectNames({
        {0x67, 0, "", "breakHere"},
        {0x89, 0, "lp", "setClassOf?"},
        {0xC8, 0, "lp", "startScriptQuick"},
        {0xF6, 0, "ps", "stringWidth"},
        {0x69, 0x1E, "pj", "waitForActor"},
        // The array number is a word of the bytecode, read after the sub-opcode.
        {0x70, 0x0A, "pw", "dim-scummvar"},
        {0x70, 0xCA, "w", "undim"},
        {0x74, 0x0B, "ppw", "dim2-string"},
        {0xAB, 0x58, "ppppp", "setRoomRBGIntensity"},
        {0xAB, 0x5E, "", "LoadGame"},
        // One selector byte, different meanings in different lists.
        {0xAC, 0x74, "", "setActorNeverZClip?"},
        {0xD8, 0x74, "", "isPointInBox"},
        {0xAC, 0x75, "p", "setActorAlwayZClip?"},
        {0xAC, 0x7C, "", "setActorIgnoreTurnsOn"},  // the selector that is the character '|'
        {0xB4, 0xB4, "ppp", "saveVerbs"},
        {0xBA, 0x0B, "", "lockObject"},
    }, parsedV8);
}

TEST(TableV8, HeadsAndTheirOwnNames) {
    expectHeads({
        {0x69, false, 'x', "wait", 6},
        {0x9C, false, 'x', "cursorCommand", 14},
        {0xAC, false, 'x', "actorOps", 37},
        {0xBA, false, 'y', "kernelSetFunctions", 24},
        {0xD8, true, 'y', "kernelGetFunctions", 14},
    }, parsedV8);
}

TEST(TableV8, PrintDescriptorsShareOneEntryList) {
    const struct {
        std::uint8_t opcode;
        std::string_view prefix;
        std::string_view head;
    } heads[] = {
        {0x93, "printLine_", "printLine"},     {0x94, "printCursor_", "printCursor"},
        {0x95, "printDebug_", "printDebug"},   {0x96, "printSystem_", "printSystem"},
        {0x97, "blastText_", "blastText"},
    };
    // Vectors compare element by element, so the order counts too: the selectors run from C8 to D2
    // without a gap, and all five heads must give the same eleven entries.
    const std::vector<std::string> expected = {"C8 |baseop",  "C9 |end",    "CA pp|XY",     "CB p|color",
                                               "CC |center",  "CD p|charset", "CE |left",   "CF |overhead",
                                               "D0 |mumble",  "D1 s|msg",   "D2 |wrap"};
    for (const auto& h : heads) {
        SCOPED_TRACE(h.prefix);
        const Parsed p = parsedV8(h.opcode);
        EXPECT_EQ(p.prefix, h.prefix);
        EXPECT_EQ(p.form, 'x');
        EXPECT_EQ(p.ownName, h.head);
        const std::vector<std::string> list = entryListing(p);
        EXPECT_EQ(list, expected);
    }
}

}  // namespace
