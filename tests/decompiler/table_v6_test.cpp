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

using decompiler::descriptorV6;
using decompiler::ScriptVersion;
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

Parsed parsedV6(std::uint8_t opcode, ScriptVersion version = ScriptVersion::V6, bool humongous = false) {
    const auto d = descriptorV6(opcode, version, humongous);
    EXPECT_TRUE(d.has_value()) << "opcode " << int(opcode);
    return d ? parsed(*d) : Parsed{};
}

// Version 6 without the dialect, in the shape the shared checks take.
Parsed parsedV6Default(std::uint8_t opcode) { return parsedV6(opcode); }
std::optional<std::string_view> v6Lookup(std::uint8_t opcode) {
    return descriptorV6(opcode, ScriptVersion::V6, false);
}

// Stack items a signature takes: "z" takes two in version 6.
int stackItems(std::string_view letters, ScriptVersion version) {
    int n = 0;
    for (char c : letters) n += (c == 'z' && version == ScriptVersion::V6) ? 2 : 1;
    return n;
}

// ---- The byte map ------------------------------------------------------------------------

struct ByteRange {
    int first, last;
};

// Carried out in code by the decoder, never through a descriptor.
constexpr ByteRange coreV6[] = {
    {0x00, 0x03}, {0x06, 0x07}, {0x0A, 0x1A}, {0x42, 0x43}, {0x46, 0x47}, {0x4A, 0x4B},
    {0x4E, 0x4F}, {0x52, 0x53}, {0x56, 0x57}, {0x5A, 0x5D}, {0x73, 0x73}, {0xA7, 0xA7},
    {0xD6, 0xD7},
};

// The bytes that have no meaning in versions 6 and 7.
constexpr ByteRange unknownV6[] = {
    {0x04, 0x05}, {0x08, 0x09}, {0x1B, 0x41}, {0x44, 0x45}, {0x48, 0x49}, {0x4C, 0x4D},
    {0x50, 0x51}, {0x54, 0x55}, {0x58, 0x59}, {0x63, 0x64}, {0x86, 0x86}, {0x89, 0x89},
    {0xBD, 0xBD}, {0xC1, 0xC3}, {0xCE, 0xCF}, {0xD3, 0xD3}, {0xDC, 0xDC}, {0xDF, 0xDF},
    {0xE3, 0xEB}, {0xEE, 0xF9}, {0xFB, 0xFF},
};

template <std::size_t N>
bool in(const ByteRange (&ranges)[N], int b) {
    for (const ByteRange& r : ranges)
        if (b >= r.first && b <= r.last) return true;
    return false;
}

struct Dialect {
    const char* why;
    ScriptVersion version;
    bool humongous;
};
constexpr Dialect dialects[] = {
    {"version 6", ScriptVersion::V6, false},
    {"version 7", ScriptVersion::V7, false},
    {"Humongous dialect", ScriptVersion::V6, true},
};

TEST(TableV6, EveryByteIsExactlyOneOfCoreListedOrUnknown) {
    for (const Dialect& dialect : dialects) {
        SCOPED_TRACE(dialect.why);
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(b);
            const bool listed = descriptorV6(static_cast<std::uint8_t>(b), dialect.version, dialect.humongous).has_value();
            EXPECT_EQ(int(in(coreV6, b)) + int(listed) + int(in(unknownV6, b)), 1);
        }
    }
}

TEST(TableV6, EveryDescriptorParsesAndNeedsAtMostFiveArguments) {
    for (const Dialect& dialect : dialects) {
        SCOPED_TRACE(dialect.why);
        for (int b = 0; b < 256; ++b) {
            const auto d = descriptorV6(static_cast<std::uint8_t>(b), dialect.version, dialect.humongous);
            if (!d) continue;
            SCOPED_TRACE(b);
            Parsed p;
            ASSERT_EQ(parseDescriptor(*d, p), "");
            // A "y" head adds the rest of its list as one argument.
            const int own = p.form == 'y' ? 1 : 0;
            if (p.form == 0) {
                EXPECT_LE(stackItems(p.letters, dialect.version), 5);
            }
            for (const Entry& e : p.entries) EXPECT_LE(own + stackItems(e.letters, dialect.version), 5) << e.name;
            // "r" marks a value: the prefixed print forms are statements.
            if (!p.prefix.empty()) {
                EXPECT_FALSE(p.pushesResult);
            }
        }
    }
}

// Each of these instructions takes one more stack item in some dialect; a table that
// picked the wrong string would leave an item behind or print an INVALID DATA argument.
TEST(TableV6, OpcodesWithTwoStringsFollowTheVersionAndTheDialect) {
    const struct {
        std::uint8_t opcode;
        ScriptVersion version;
        bool humongous;
        std::string_view descriptor;
    } cases[] = {
        {0x74, ScriptVersion::V6, false, "p|startSound\0"sv},
        {0x74, ScriptVersion::V7, false, "p|startSound\0"sv},
        {0x74, ScriptVersion::V6, true, "pp|startSound\0"sv},
        {0x78, ScriptVersion::V6, false, "p|panCameraTo\0"sv},
        {0x78, ScriptVersion::V6, true, "p|panCameraTo\0"sv},
        {0x78, ScriptVersion::V7, false, "pp|panCameraTo\0"sv},
        {0x7A, ScriptVersion::V6, false, "p|setCameraAt\0"sv},
        {0x7A, ScriptVersion::V6, true, "p|setCameraAt\0"sv},
        {0x7A, ScriptVersion::V7, false, "pp|setCameraAt\0"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.opcode) << " v" << int(c.version) << " humongous " << c.humongous);
        EXPECT_EQ(descriptorV6(c.opcode, c.version, c.humongous), std::optional(c.descriptor));
    }
}

TEST(TableV6, UnknownFATakesAMessage) {
    // The decoder skips one byte before running it; the table holds the plain call.
    EXPECT_EQ(descriptorV6(0xFA, ScriptVersion::V6, false), std::optional("s|unknownFA\0"sv));
    EXPECT_EQ(descriptorV6(0xFA, ScriptVersion::V7, false), std::optional("s|unknownFA\0"sv));
}

// "z" is the one letter whose stack use changes with the version, so exactly these
// instructions differ between versions 6 and 7 besides 0x78 and 0x7A.
TEST(TableV6, ZLetterOccursExactlyWhereListed) {
    EXPECT_EQ(zUses(v6Lookup), (std::set<std::string>{"128 putActorAtObject", "132 pickupObject", "133 loadRoomWithEgo",
                                            "155:119 loadFlObject"}));
    EXPECT_EQ(parsedV6(0x80).letters, "zp");
    EXPECT_EQ(parsedV6(0x85).letters, "ppz");
}

TEST(TableV6, NamesPrintedAsTheyStand) {
    expectNames({
        {0x5E, 0, "lpp", "startScriptEx"},
        {0x6D, 0, "lp", "ifClassOfIs"},
        {0x9D, 0x52, "ppp", "actorSet:82:??"},
        {0xE0, 0xDE, "p", "unknownE0-DE"},
        {0xE0, 0xDC, "", "unknownE0-DC"},
        {0xA4, 0xD4, "wplp", "arrayOps212"},
        {0xA9, 0xA8, "pj", "waitForActor"},
        {0x9C, 0xB3, "ppp", "darkenPalette"},
        {0x9C, 0xB6, "ppppp", "darkenPalette"},
        {0x9D, 0x5D, "", "setActorNeverZClip"},
        {0x9D, 0x5E, "p", "setActorNeverZClip"},
        {0x9D, 0xE1, "p", "setActorNeverZClip"},
        {0x9E, 0x7C, "p", "verbLoadImg"},  // the selector that is the character '|'
        {0x9E, 0xFF, "", "verbRedraw"},
        {0xC9, 0x04, "", "grabCursor"},
    }, parsedV6Default);
}

TEST(TableV6, HeadsAndTheirOwnNames) {
    expectHeads({
        {0x6B, false, 'x', "cursorCommand", 13},
        {0x9B, false, 'x', "resourceRoutines", 19},
        {0x9D, false, 'x', "actorSet", 37},
        {0xC8, true, 'y', "kernelGetFunctions", 2},
        {0xC9, false, 'y', "kernelSetFunctions", 6},
        // The head's text is "p|unknownEO", letter O: the name an unknown sub-opcode reports.
        {0xE0, false, 'x', "p|unknownEO", 2},
    }, parsedV6Default);
}

// The six print descriptors share one entry list; only print_actor_ takes an argument
// when it begins, so a shared copy gone wrong shows as a different list here.
TEST(TableV6, PrintDescriptorsShareOneEntryListButActorBegins) {
    const struct {
        std::uint8_t opcode;
        std::string_view prefix;
        std::string_view head;
    } heads[] = {
        {0xB4, "print_0_", "print_0"}, {0xB5, "print_1_", "print_1"},         {0xB6, "print_2_", "print_2"},
        {0xB7, "print_3_", "print_3"}, {0xB8, "print_actor_", "print_actor"}, {0xB9, "print_ego_", "print_ego"},
    };
    const std::vector<std::string> expected = {"41 pp|XY",     "42 p|color", "43 p|right", "45 |center", "47 |left",
                                               "48 |overhead", "4A |new3",   "4B s|msg",   "FE |begin",  "FF |end"};
    for (const auto& h : heads) {
        SCOPED_TRACE(h.prefix);
        const Parsed p = parsedV6(h.opcode);
        EXPECT_EQ(p.prefix, h.prefix);
        EXPECT_EQ(p.form, 'x');
        EXPECT_EQ(p.ownName, h.head);
        const std::vector<std::string> list = entryListing(p);
        std::vector<std::string> want = expected;
        if (h.prefix == "print_actor_") want[8] = "FE p|begin";
        EXPECT_EQ(list, want);
    }
}

}  // namespace
