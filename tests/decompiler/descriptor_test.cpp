// The descriptor interpreter, on small descriptors written in the tests themselves.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "capture.h"
#include "decompiler/descriptor.h"
#include "decompiler/eval_stack.h"
#include "decompiler/tables.h"

namespace retrace6test {
namespace {

using namespace std::string_view_literals;
using decompiler::DecoderOptions;
using decompiler::run;
using decompiler::ScriptVersion;
using testsupport::hex;

// Builds a switch such as "-6" from the number, so a test picks its script version by passing a
// plain int.
DecoderOptions version(int v) { return switches(std::string("-").append(std::to_string(v))); }

void pushInts(std::initializer_list<int> values) {  // bottom first
    for (int v : values) decompiler::push(decompiler::makeInt(v));
}

// One row for runCases: the stack and operand bytes that a descriptor starts from, then the
// printed line and the stack it must leave.
struct Case {
    const char* why;
    int version;
    std::string_view descriptor;
    // A list is written as its elements followed by their count, so {7, 1, 2, 2} is a 7 lying
    // under the list [1,2].
    std::vector<int> stack;  // bottom first
    Bytes bytes;             // after the opcode
    const char* line;
    std::vector<std::string> left;  // the stack afterwards, bottom first
};

// Each row gets its own PieceRun, built before anything is pushed. The expected stacks hold only
// if no values carry over from the row before: one row leaves a "4", and the next expects just its
// own.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PieceRun piece(c.bytes, version(c.version));
        for (int v : c.stack) pushInts({v});
        decompiler::runDescriptor(c.descriptor);
        EXPECT_EQ(piece.line(), c.line);
        EXPECT_EQ(piece.stack(), c.left);
        EXPECT_EQ(piece.out(), "");
        // The position counts from the first byte after the opcode, so "1E F6 FF FF FF" must end
        // at 5: one selector byte and a four-byte jump operand.
        EXPECT_EQ(run.cursor.pos, c.bytes.size()) << "every operand byte, and no more, is read";
    }
}

// Letters are worked through from left to right, but their arguments print in reverse, which
// restores push order. With "lp" on {7, 1, 2, 2}, l takes the count 2 and the elements 2 and 1,
// then p takes 7, and the line reads startScript(7,[1,2]). Operands are little-endian and signed:
// FE FF is -2 as a 16-bit word.
TEST(Descriptor, PlainCallsTakeTheirArgumentsInPushOrder) {
    runCases({
        {"no letters", 8, "|breakHere\0"sv, {}, {}, "breakHere()", {}},
        {"two pops", 6, "pp|setState\0"sv, {5, 1}, {}, "setState(5,1)", {}},
        {"a list and a pop", 6, "lp|startScript\0"sv, {7, 1, 2, 2}, {}, "startScript(7,[1,2])", {}},
        {"z pops twice in version 6", 6, "z|pickupObject\0"sv, {4, 9}, {}, "pickupObject(4,9)", {}},
        {"z pops once in version 7", 7, "z|pickupObject\0"sv, {4, 9}, {}, "pickupObject(9)", {"4"}},
        {"z pops once in version 8", 8, "z|pickupObject\0"sv, {4, 9}, {}, "pickupObject(9)", {"4"}},
        {"z then p, version 6", 6, "zp|putActorAtObject\0"sv, {1, 2, 3}, {}, "putActorAtObject(1,2,3)", {}},
        {"z then p, version 7", 7, "zp|putActorAtObject\0"sv, {1, 2, 3}, {}, "putActorAtObject(2,3)", {"1"}},
        {"a message prints before the stack values", 8, "ps|talkActor\0"sv, {2}, hex("48 69 00"),
         "talkActor(\"Hi\",2)", {}},
        {"an empty message leaves its place empty", 6, "ps|talkActor\0"sv, {2}, hex("00"), "talkActor(,2)", {}},
        {"words are 16 bits in version 6", 6, "w|foo\0"sv, {}, hex("FE FF"), "foo(-2)", {}},
        {"a jump operand is a plain number", 8, "j|foo\0"sv, {}, hex("F6 FF FF FF"), "foo(-10)", {}},
    });
}

// With an "x" head the selector comes from the script bytes, not from the stack. The chosen
// entry's letters then behave as in a plain descriptor, so "pj" pops 3, reads -10 and prints the
// two in reverse as (-10,3).
TEST(Descriptor, SubOpcodesSelectAnEntry) {
    // The sv suffix keeps the embedded NULs in the view; converting from a plain char pointer
    // would stop at the first one. The final \0 is written out because a literal's own terminator
    // is not part of the view.
    constexpr std::string_view wait = "xwait\0"
                                      "\x1E" "pj|waitForActor,"
                                      "\x1F" "|waitForMessage,"
                                      "\x7C" "p|pipeSelector\0"sv;
    constexpr std::string_view printLine = "mprintLine_\0xprintLine\0"
                                           "\xC8" "|baseop,"
                                           "\xCA" "pp|XY\0"sv;
    runCases({
        {"an entry with a pop and a jump word", 8, wait, {3}, hex("1E F6 FF FF FF"), "waitForActor(-10,3)", {}},
        {"an entry with nothing", 8, wait, {3}, hex("1F"), "waitForMessage()", {"3"}},
        {"0x7C is a selector like any other", 8, wait, {3}, hex("7C"), "pipeSelector(3)", {}},
        {"a word after the pop", 8, "xdim\0" "\x0A" "pw|dim-scummvar\0"sv, {5}, hex("0A 64 00 00 00"),
         "dim-scummvar(100,5)", {}},
        {"a prefix goes before the entry's name", 8, printLine, {10, 20}, hex("CA"), "printLine_XY(10,20)", {}},
        {"the prefix with an entry of no letters", 8, printLine, {10, 20}, hex("C8"), "printLine_baseop()",
         {"10", "20"}},
    });
}

// A "y" head takes its selector from the popped list and reads no script byte. For {9, 5, 1} the
// list is [5]; 5 selects withPop and is removed, and the entry's p then pops 9, giving
// withPop(9,[]). Where nothing matches, the head's own name is printed instead of stopping as an
// "x" head does. 0x10B matches entry 0x0B because only its low byte counts.
TEST(Descriptor, ListSelectedEntries) {
    constexpr std::string_view kernel = "ykernelSetFunctions\0"
                                        "\x0B" "|lockObject,"
                                        "\x05" "p|withPop\0"sv;
    runCases({
        {"the first pushed element selects, and leaves the list", 8, kernel, {11, 42, 2}, {}, "lockObject([42])", {}},
        {"no entry: the own name with the whole list", 8, kernel, {99, 42, 2}, {}, "kernelSetFunctions([99,42])", {}},
        {"the only element selects: an empty list", 8, kernel, {11, 1}, {}, "lockObject([])", {}},
        {"an entry's own letters print before the list", 8, kernel, {9, 5, 1}, {}, "withPop(9,[])", {}},
        {"a list with no items selects nothing", 8, kernel, {0}, {}, "kernelSetFunctions([])", {}},
        {"only the low 8 bits of the element select", 8, kernel, {0x10B, 1}, {}, "lockObject([])", {}},
        {"r pushes the selected call", 8, "rykernelGetFunctions\0" "\x0B" "|foo\0"sv, {11, 1}, {}, "", {"foo([])"}},
    });
}

// The leading element is a text node, so it gives no number to match against the selectors. It
// must stay in the list printed under the head's own name.
TEST(Descriptor, AListLedByANonConstantSelectsNothing) {
    PieceRun piece({}, version(8));
    decompiler::push(decompiler::makeText("getState(5)"));
    pushInts({1});
    decompiler::runDescriptor("ykernelSetFunctions\0" "\x0B" "|lockObject\0"sv);
    EXPECT_EQ(piece.line(), "kernelSetFunctions([getState(5)])");
}

TEST(Descriptor, AResultIsPushedAndPrintsWhereItIsUsed) {
    PieceRun piece({}, version(6));
    pushInts({5});
    decompiler::runDescriptor("rp|getState\0"sv);
    EXPECT_EQ(piece.line(), "");
    // This has to be an ASSERT, since the next check indexes the first stack item and needs it to
    // exist.
    ASSERT_EQ(piece.stack(), std::vector<std::string>{"getState(5)"});
    EXPECT_EQ(run.stack.items[0]->kind, decompiler::NodeKind::Text);
    // The 6 here is the variable's number, which prints as var6; it is not the script version.
    decompiler::buildVarWrite(6, decompiler::pop());
    EXPECT_EQ(piece.line(), "var6 = getState(5)");
}

// The message quotes what follows the unknown letter, up to the NUL. The letters on either side
// still do their work: the first p pops 2 and the second pops 1.
TEST(Descriptor, AnUnknownLetterIsReportedAndSkipped) {
    PieceRun piece({}, version(6));
    pushInts({1, 2});
    decompiler::runDescriptor("pqp|foo\0"sv);
    EXPECT_EQ(piece.out(), "error in argument string 'p|foo', character 'q' unknown\n");
    EXPECT_EQ(piece.line(), "foo(1,2)");
}

// Once an entry is chosen, x and r no longer have their meaning as heads. Each is reported with
// the text left after it, and the call is still printed as a line rather than pushed.
TEST(Descriptor, SecondHeadsAndALateRAreUnknownLetters) {
    PieceRun piece(hex("01"), version(8));
    decompiler::runDescriptor("xfoo\0" "\x01" "xr|bar\0"sv);
    EXPECT_EQ(piece.out(),
              "error in argument string 'r|bar', character 'x' unknown\n"
              "error in argument string '|bar', character 'r' unknown\n");
    EXPECT_EQ(piece.line(), "bar()");
}

// Each pop on an empty stack reports itself and yields a placeholder, so the call keeps its two
// arguments.
TEST(Descriptor, AnEmptyStackGivesPlaceholderArguments) {
    PieceRun piece({}, version(6));
    decompiler::runDescriptor("pp|setState\0"sv);
    EXPECT_EQ(piece.out(), "No items on stack to pop!\nNo items on stack to pop!\n");
    EXPECT_EQ(piece.line(), "setState(**** INVALID DATA ****,**** INVALID DATA ****)");
}

// The function handed to guarded takes no arguments, so the descriptor reaches it through this
// variable. Set it before the call, and keep the viewed characters alive until the call returns.
std::string_view stopDescriptor;
void runStopDescriptor() { decompiler::runDescriptor(stopDescriptor); }

// The stack count of 2 in both messages shows that nothing is popped before the stop.
TEST(Descriptor, AnUnknownSubOpcodeStopsWithTheHeadsName) {
    const struct {
        std::string_view descriptor;
        const char* expected;
    } cases[] = {
        {"xwait\0" "\x1E" "pj|waitForActor\0"sv, "Unknown opcode wait:0x50 (stack count 2)\n"},
        // A prefixed descriptor names the head after its x, without the prefix.
        {"mprintLine_\0xprintLine\0" "\xC8" "|baseop\0"sv, "Unknown opcode printLine:0x50 (stack count 2)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        PieceRun piece(hex("50"), version(8));
        pushInts({1, 2});
        stopDescriptor = c.descriptor;
        EXPECT_EQ(piece.guarded(runStopDescriptor), 1);
        EXPECT_EQ(piece.out(), c.expected);
    }
}

// Descriptors cut short, each in a heap block of exactly its size, so that a read past
// its end is caught under AddressSanitizer.
TEST(Descriptor, MalformedDescriptorsAreNeverReadPastTheirEnd) {
    // The end of the view stands in for a missing bar or NUL: "pp" still pops two values and
    // prints an empty name, and "p|foo" still yields foo.
    const struct {
        const char* why;
        std::string_view descriptor;
        std::vector<int> stack;
        Bytes bytes;
        const char* line;
    } cases[] = {
        {"no bar, no name", "pp"sv, {1, 2}, {}, "(1,2)"},
        {"a name without its NUL", "p|foo"sv, {1, 2}, {}, "foo(2)"},
        {"an entry list without its NUL", "xfoo\0" "\x01" "p|bar"sv, {1, 2}, hex("01"), "bar(2)"},
        {"a prefix with nothing behind it", "mpre"sv, {}, {}, "pre()"},
        {"a list head with no entries", "yfoo"sv, {7, 5, 2}, {}, "foo([7,5])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PieceRun piece(c.bytes, version(8));
        for (int v : c.stack) pushInts({v});
        // A string literal has a terminator just beyond the view, so reading one byte too far
        // there would go unnoticed. The heap copy has no such spare byte.
        std::vector<char> exact(c.descriptor.begin(), c.descriptor.end());
        exact.shrink_to_fit();
        decompiler::runDescriptor(std::string_view(exact.data(), exact.size()));
        EXPECT_EQ(piece.line(), c.line);
        EXPECT_EQ(piece.out(), "");
    }
    // An "x" list cut short that holds no match stops like any unknown sub-opcode.
    PieceRun piece(hex("02"), version(8));
    std::vector<char> cut = {'x', 'f', 'o', 'o'};
    cut.shrink_to_fit();
    stopDescriptor = std::string_view(cut.data(), cut.size());
    EXPECT_EQ(piece.guarded(runStopDescriptor), 1);
    EXPECT_EQ(piece.out(), "Unknown opcode foo:0x2 (stack count 0)\n");
}

// The sixteenth letter pops the value 1, which was pushed first. It is missing from the line, yet
// the empty stack shows that it was taken.
TEST(Descriptor, ArgumentsPastFifteenAreTakenButNotPrinted) {
    PieceRun piece({}, version(8));
    for (int i = 1; i <= 16; ++i) pushInts({i});
    decompiler::runDescriptor("pppppppppppppppp|many\0"sv);
    EXPECT_EQ(piece.line(), "many(2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)");
    EXPECT_TRUE(piece.stack().empty());
}

// Null makes the run walk the entry list; otherwise the lookup goes through this index. Like
// stopDescriptor, it must be set before the guarded call.
const decompiler::EntryIndex* stopEntries = nullptr;
void runIndexedStopDescriptor() { decompiler::runDescriptor(stopDescriptor, stopEntries); }

// Everything that two runs are compared on. The defaulted equality covers all the members, so runs
// must agree on values popped and bytes read as well as on the printed text.
struct Outcome {
    int status;
    std::string out;
    std::string line;
    std::vector<std::string> left;
    std::size_t pos;
    bool operator==(const Outcome&) const = default;
};

// One run of `descriptor` on the selector byte `selector`, with the selector also pushed as
// a list of one (for "y" lists), through the index or by walking the list.
Outcome runOnSelector(std::string_view descriptor, const decompiler::EntryIndex* entries, int selector, int v) {
    // The bytes after the selector give a word operand of 3 whether words are 16 or 32 bits wide.
    PieceRun piece({static_cast<std::uint8_t>(selector), 3, 0, 0, 0}, version(v));
    // The top two values form the list of one holding the selector; 4 and 5 lie beneath it for an
    // entry's own pops.
    pushInts({4, 5, selector, 1});
    stopDescriptor = descriptor;
    stopEntries = entries;
    // Many selectors have no entry and stop the run, so it goes through guarded and the stop
    // becomes a status to compare.
    const int status = piece.guarded(runIndexedStopDescriptor);
    return {status, piece.out(), piece.line(), piece.stack(), run.cursor.pos};
}

// The tables' indexes stand in for walking the entry lists: for every descriptor with a
// list and every selector byte, the index must find the same entry, or the same none.
TEST(Descriptor, TheTablesIndexesFindWhatTheWalkFinds) {
    int lists = 0;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int opcode = 0; opcode < 256; ++opcode) {
        const auto code = static_cast<std::uint8_t>(opcode);
        // Versions 6 and 7 share the same lookup functions and differ in the arguments, so an
        // opcode can add up to three lists to the count.
        const struct {
            int version;
            std::optional<std::string_view> descriptor;
            const decompiler::EntryIndex* entries;
        } tables[] = {
            {6, decompiler::descriptorV6(code, ScriptVersion::V6, false), decompiler::entryIndexV6(code, ScriptVersion::V6, false)},
            {7, decompiler::descriptorV6(code, ScriptVersion::V7, true), decompiler::entryIndexV6(code, ScriptVersion::V7, true)},
            {8, decompiler::descriptorV8(code), decompiler::entryIndexV8(code)},
        };
        for (const auto& t : tables) {
            if (!t.descriptor) {
                // An opcode without a descriptor must not have an index either.
                EXPECT_EQ(t.entries, nullptr);
                continue;
            }
            if (t.entries == nullptr) continue;  // a descriptor without a list
            ++lists;
            for (int selector = 0; selector < 256; ++selector) {
                SCOPED_TRACE("version " + std::to_string(t.version) + ", opcode " + std::to_string(opcode) +
                             ", selector " + std::to_string(selector));
                ASSERT_EQ(runOnSelector(*t.descriptor, t.entries, selector, t.version),
                          runOnSelector(*t.descriptor, nullptr, selector, t.version));
            }
        }
    }
    // Guards against an empty pass: if the lookups returned no indexes, the comparisons above
    // would be skipped without a failure.
    EXPECT_GT(lists, 30);
}

}  // namespace
}  // namespace retrace6test
