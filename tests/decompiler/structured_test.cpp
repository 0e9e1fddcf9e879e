// The structured mode: each bytecode shape that compilers emit for switch, do-while,
// ?:, break, continue and try/override, nested ones, and the shapes it must leave as the
// plain mode prints them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "capture.h"
#include "support/script_writer.h"

namespace retrace6test {
namespace {

// Versions 6 and 7 end a script with this opcode in these tests; version 8 uses 0x7B, so each
// helper that takes a version picks between the two.
constexpr std::uint8_t stopObjectCodeA = 0x65;
// The fixtures follow this opcode directly with a jump to the override code. The structured mode
// turns that jump into the try line and its target into the override line, while the two calls
// themselves stay in the output.
constexpr std::uint8_t beginOverride = 0x95;
constexpr std::uint8_t endOverride = 0x96;

// switch (var5) { case 1: var7 = 1; break; case 2: var7 = 2; break; default: var7 = 3 }
void switchOfTwo(ScriptWriter& s, bool withDefault) {
    auto next1 = s.label(), next2 = s.label(), end = s.label();
    // The switch value stays on the stack while dup hands a copy to each comparison. With var5 =
    // 2, 2 != 1 jumps to next1 with the value still there, then 2 != 2 is false and the code falls
    // into the discard. Each path has to drop the value exactly once: after the test that matches,
    // or at next2 when none does.
    s.pushVar(5).dup().pushByte(1).binop("!=").jumpIf(next1).discard();
    s.pushByte(1).setVar(7).jump(end);
    s.place(next1).dup().pushByte(2).binop("!=").jumpIf(next2).discard();
    s.pushByte(2).setVar(7).jump(end);
    s.place(next2).discard();
    // Without a default, next2 holds only the discard and end follows it one byte later.
    if (withDefault) s.pushByte(3).setVar(7);
    s.place(end);
}

// One bytecode shape and its whole expected output. The same type serves the shapes that become
// structures and those that must not.
struct Fixture {
    const char* name;
    // Emits the shape without a final stop, because scriptOf adds one.
    std::function<void(ScriptWriter&)> write;
    const char* switches;
    // Compared byte for byte, so it includes the END line and, where values are left over, the
    // stack report after it.
    const char* expected;
};

// The fixture's code and a stop after it, in an SCRP block.
Bytes scriptOf(const Fixture& f, int version) {
    ScriptWriter s(version);
    f.write(s);
    // The stop also gives a label placed at the very end of a fixture an instruction to land on,
    // as the end label of most switches here does.
    s.call(version == 8 ? 0x7B : stopObjectCodeA, "stopObjectCode");
    return scrp(s);
}

// while (var6 < 10) { body }, the jump back at the end.
void whileLoop(ScriptWriter& s, const std::function<void(ScriptWriter&, ScriptWriter::Label head, ScriptWriter::Label exit)>& body) {
    // head is bound here, before the test, so a jump to it evaluates the condition again and acts
    // as a continue. exit is still open while the body runs, so the body may jump to it as a break
    // but must not place it.
    auto head = s.here(), exit = s.label();
    s.pushVar(6).pushByte(10).binop("<").jumpUnless(exit);
    body(s, head, exit);
    // exit has to come after the jump back. Placed before it, a failed test would land on that
    // jump and the loop would never end.
    s.jump(head).place(exit);
}

// In the expected text a line's offset is where its bytes begin, counting bytes before it that
// print nothing. In "two whiles" the first loop's jump back is at 000C and prints nothing, so the
// second while line shows 000C although its test starts at 000F. (**) stands on lines that have no
// opcode of their own, such as do and closing braces.
TEST(Structured, EachShapeAndItsNestingWholeOutputs) {
    const Fixture fixtures[] = {
        {"switch", [](ScriptWriter& s) { switchOfTwo(s, true); }, "-s",
             "[0000] (0C) switch (g_override) {\n"
             "[0004] (5C)   case 1:\n"
             "[000A] (43)     var7 = 1\n"
             "[0010] (73)     break\n"
             "[0013] (5C)   case 2:\n"
             "[001A] (43)     var7 = 2\n"
             "[0020] (73)     break\n"
             "[0023] (1A)   default:\n"
             "[0024] (43)     var7 = 3\n"
             "[0029] (**) }\n"
             "[0029] (65) stopObjectCodeA()\n"
             "END\n"},
        {"ternary assign", [](ScriptWriter& s) {
            // Each arm pushes one value and both meet at join, where setVar takes whichever was
            // pushed. The condition is pushed a second time for the first arm because the branch
            // has used up the first copy.
            auto other = s.label(), join = s.label();
            s.pushVar(268).jumpUnless(other).pushVar(268).jump(join).place(other).pushByte(10).place(join).setVar(0x4000);
        }, "-s",
             "[0000] (43) localvar0 = (var268 ? var268 : 10)\n"
             "[0011] (65) stopObjectCodeA()\n"
             "END\n"},
        {"ternary in call", [](ScriptWriter& s) {
            // The choice sits between two other arguments with values already waiting below it on
            // the stack. It must come out as one value: the count 3 covers localvar0, the whole
            // choice and localvar2, and leaves 9 as the script number.
            auto other = s.label(), join = s.label();
            s.pushByte(9).pushVar(0x4000);
            s.pushVar(0x4005).jumpUnless(other).pushVar(0x4005).jump(join).place(other).pushVar(0x4001).place(join);
            s.pushVar(0x4002).pushByte(3).call(0x5F, "startScript");
        }, "-s",
             "[0000] (5F) startScript(9,[localvar0,(localvar5 ? localvar5 : localvar1),localvar2])\n"
             "[001A] (65) stopObjectCodeA()\n"
             "END\n"},
        {"do while", [](ScriptWriter& s) {
            // The assignment before head must stay outside the loop. The do line has no
            // instruction behind it, only the backward branch at the end that targets 0005.
            s.pushByte(1).setVar(8);
            auto head = s.here();
            s.incVar(6).pushVar(6).pushByte(10).binop("<").jumpIf(head);
        }, "-s",
             "[0000] (43) g_num_actor = 1\n"
             "[0005] (**) do {\n"
             "[0005] (4F)   var6 += 1\n"
             "[0008] (5C) } while (var6 < 10)\n"
             "[0011] (65) stopObjectCodeA()\n"
             "END\n"},
        {"break continue", [](ScriptWriter& s) {
            whileLoop(s, [](ScriptWriter& w, ScriptWriter::Label head, ScriptWriter::Label exit) {
                auto skip = w.label();
                // The jump to exit is the last thing in the if block, so it prints as a break
                // within the block and not as the start of an else part.
                w.pushVar(7).jumpUnless(skip).incVar(8).jump(exit).place(skip);
                // Here the branches themselves leave the body: one to the loop's test, printed as
                // a continue, and one past the loop, printed as a break. Both fit on one line
                // without a block.
                w.pushVar(9).jumpIf(head);
                w.pushVar(10).jumpIf(exit);
                w.incVar(6);
            });
        }, "-s",
             "[0000] (5D) while (var6 < 10) {\n"
             "[0009] (5D)   if (var7) {\n"
             "[000F] (4F)     g_num_actor += 1\n"
             "[0012] (73)     break\n"
             "[0015] (**)   }\n"
             "[0015] (5C)   if (var9) continue\n"
             "[001B] (5C)   if (g_drive_number) break\n"
             "[0021] (4F)   var6 += 1\n"
             "[0027] (**) }\n"
             "[0024] (65) stopObjectCodeA()\n"
             "END\n"},
        {"two whiles", [](ScriptWriter& s) {
            // The loops touch: the first one's exit at 000F is also the second one's head, so that
            // single offset closes one structure and opens the next.
            whileLoop(s, [](ScriptWriter& w, auto, auto) { w.incVar(6); });
            whileLoop(s, [](ScriptWriter& w, auto, auto) { w.incVar(7); });
        }, "-s",
             "[0000] (5D) while (var6 < 10) {\n"
             "[0009] (4F)   var6 += 1\n"
             "[000F] (**) }\n"
             "[000C] (5D) while (var6 < 10) {\n"
             "[0018] (4F)   var7 += 1\n"
             "[001E] (**) }\n"
             "[001B] (65) stopObjectCodeA()\n"
             "END\n"},
        {"override", [](ScriptWriter& s) {
            // t splits the code in two: what lies between the jump and t is the try part, and what
            // lies between t and endOverride is the override part.
            auto t = s.label();
            s.call(beginOverride, "beginOverride").jump(t);
            s.incVar(6);
            s.place(t).incVar(7);
            s.call(endOverride, "endOverride");
        }, "-s",
             "[0000] (95) beginOverride()\n"
             "[0001] (73) try {\n"
             "[0004] (4F)   var6 += 1\n"
             "[0007] (**) } override {\n"
             "[0007] (4F)   var7 += 1\n"
             "[000A] (**) }\n"
             "[000A] (96) endOverride()\n"
             "[000B] (65) stopObjectCodeA()\n"
             "END\n"},
        {"fall through, shared labels", [](ScriptWriter& s) {
            auto next1 = s.label(), body2 = s.label(), next2 = s.label(), next3 = s.label(), end = s.label();
            s.pushVar(5).dup().pushByte(1).binop("!=").jumpIf(next1).discard();
            // Case 1 has no body of its own and only jumps over the test of case 2 into its body.
            // That jump prints nothing, and the two case lines stand directly above one another.
            s.jump(body2);
            s.place(next1).dup().pushByte(2).binop("!=").jumpIf(next2).discard();
            s.place(body2).incVar(7);
            auto body3 = s.label();
            // Case 2 runs on into case 3 through a jump past the third test. No break is printed
            // at 0019, which is how a reader sees the fall through. The -o switch adds the offset
            // where a block ends, here 002B for the switch.
            s.jump(body3);
            s.place(next2).dup().pushByte(3).binop("!=").jumpIf(next3).discard();
            s.place(body3).incVar(8).jump(end);
            s.place(next3).discard().place(end);
        }, "-s -o",
             "[0000] (0C) switch (g_override) /*002B*/ {\n"
             "[0004] (5C)   case 1:\n"
             "[000A] (5C)   case 2:\n"
             "[0015] (4F)     var7 += 1\n"
             "[0019] (5C)   case 3:\n"
             "[0023] (4F)     g_num_actor += 1\n"
             "[0027] (73)     break\n"
             "[002B] (**) }\n"
             "[002A] (65) stopObjectCodeA()\n"
             "END\n"},
        {"switch in a loop", [](ScriptWriter& s) {
            whileLoop(s, [](ScriptWriter& w, ScriptWriter::Label head, ScriptWriter::Label exit) {
                auto next1 = w.label(), next2 = w.label(), end = w.label();
                w.pushVar(5).dup().pushByte(1).binop("!=").jumpIf(next1).discard();
                // A conditional jump to the end of the switch from within a case, which becomes a
                // one-line break of the switch and not of the loop.
                w.pushVar(9).jumpIf(end);
                w.incVar(7).jump(end);
                w.place(next1).dup().pushByte(2).binop("!=").jumpIf(next2).discard();
                // A switch does not catch a continue, so a jump to the loop's head can be printed
                // as one even from inside a case.
                w.jump(head);
                w.place(next2).discard();
                // This jump leaves the loop from inside the switch. A break there would only leave
                // the switch, so the line keeps its raw target: jump 3b, the first byte after the
                // loop.
                w.pushVar(8).jumpIf(exit);
                w.incVar(8);
                w.place(end).incVar(6);
            });
        }, "-s",
             "[0000] (5D) while (var6 < 10) {\n"
             "[0009] (0C)   switch (g_override) {\n"
             "[000D] (5C)     case 1:\n"
             "[0013] (5C)       if (var9) break\n"
             "[001A] (4F)       var7 += 1\n"
             "[001D] (73)       break\n"
             "[0020] (5C)     case 2:\n"
             "[0027] (73)       continue\n"
             "[002B] (1A)     default:\n"
             "[002C] (5C)       if (g_num_actor) jump 3b\n"
             "[0032] (4F)       g_num_actor += 1\n"
             "[0035] (**)   }\n"
             "[0035] (4F)   var6 += 1\n"
             "[003B] (**) }\n"
             "[0038] (65) stopObjectCodeA()\n"
             "END\n"},
        {"do in a case, override in a case", [](ScriptWriter& s) {
            auto next1 = s.label(), next2 = s.label(), end = s.label();
            s.pushVar(5).dup().pushByte(1).binop("!=").jumpIf(next1).discard();
            // The loop's head comes right after the discard of the matched case, so the do starts
            // at 000B while the discard at 000A is counted to the first statement in its body.
            auto head = s.here();
            s.incVar(6).pushVar(6).pushByte(10).binop("<").jumpIf(head).jump(end);
            s.place(next1).dup().pushByte(2).binop("!=").jumpIf(next2).discard();
            auto t = s.label();
            // With -o the try shows 0029, where the override part starts, and the override shows
            // 002C, where endOverride stands.
            s.call(beginOverride, "beginOverride").jump(t).incVar(6).place(t).incVar(7).call(endOverride, "endOverride");
            s.jump(end);
            s.place(next2).discard().place(end);
        }, "-s -o",
             "[0000] (0C) switch (g_override) /*0031*/ {\n"
             "[0004] (5C)   case 1:\n"
             "[000B] (**)     do /*0017*/ {\n"
             "[000A] (4F)       var6 += 1\n"
             "[000E] (5C)     } while (var6 < 10)\n"
             "[0017] (73)     break\n"
             "[001A] (5C)   case 2:\n"
             "[0021] (95)     beginOverride()\n"
             "[0023] (73)     try /*0029*/ {\n"
             "[0026] (4F)       var6 += 1\n"
             "[0029] (**)     } override /*002C*/ {\n"
             "[0029] (4F)       var7 += 1\n"
             "[002C] (**)     }\n"
             "[002C] (96)     endOverride()\n"
             "[002D] (73)     break\n"
             "[0031] (**) }\n"
             "[0030] (65) stopObjectCodeA()\n"
             "END\n"},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const Decompiled d = decompile(scriptOf(f, 6), f.switches);
        EXPECT_EQ(d.out, f.expected);
        EXPECT_EQ(d.status, 0);
    }
}

// Where a shape's pieces do not nest, or the shape is not quite the one compilers emit,
// the structured mode prints what the plain mode prints.
TEST(Structured, ShapesThatDoNotFitPrintAsThePlainMode) {
    const Fixture fixtures[] = {
        {"chain entered in the middle", [](ScriptWriter& s) {
            auto next1 = s.label(), next2 = s.label(), end = s.label();
            // This branch reaches the second test without passing the first, so the two tests have
            // different ways in and cannot be one switch. The value of var5 is pushed before it so
            // that both ways carry it to next1.
            s.pushVar(5).pushVar(4).jumpIf(next1);
            s.dup().pushByte(1).binop("!=").jumpIf(next1).discard();
            s.incVar(7).jump(end);
            s.place(next1).dup().pushByte(2).binop("!=").jumpIf(next2).discard();
            s.incVar(8).jump(end);
            s.place(next2).discard().place(end);
        }, "-s",
             "[0000] (5C) if (!g_room) {\n"
             "[0009] (0C)   dup[1] = g_override\n"
             "[000A] (5C)   if (!(dup[1] != 1)) {\n"
             "[0010] (4F)     var7 += 1\n"
             "[0014] (73)     jump 26\n"
             "[0017] (**)   }\n"
             "[0017] (**) }\n"
             "[0017] (5C) if (!(dup[1] != 2)) {\n"
             "[001E] (4F)   g_num_actor += 1\n"
             "[0022] (73)   /* jump 26; */\n"
             "[0025] (**) }\n"
             "[0025] (65) stopObjectCodeA()\n"
             "END\n"
             "Stack count: 1\n"
             "Stack contents:\n"
             "dup[1]\n"},
        {"arm pushing two values", [](ScriptWriter& s) {
            auto other = s.label(), join = s.label();
            // A choice needs one value from each arm, and the first arm pushes two. The assignment
            // takes the 10 pushed last, and var6 and g_override remain for the stack report, top
            // of the stack first.
            s.pushVar(4).jumpUnless(other).pushVar(5).pushVar(6).jump(join).place(other).pushByte(10).place(join).setVar(7);
        }, "-s",
             "[0000] (5D) if (g_room) {\n"
             "[0011] (**) }\n"
             "[0006] (43) var7 = 10\n"
             "[0014] (65) stopObjectCodeA()\n"
             "END\n"
             "Stack count: 2\n"
             "Stack contents:\n"
             "var6\n"
             "g_override\n"},
        {"arm with a statement", [](ScriptWriter& s) {
            auto other = s.label(), join = s.label();
            // The first arm changes var9 before it pushes its value. An expression has no room for
            // that statement, so the if block stays and g_override is left on the stack.
            s.pushVar(4).jumpUnless(other).incVar(9).pushVar(5).jump(join).place(other).pushByte(10).place(join).setVar(7);
        }, "-s",
             "[0000] (5D) if (g_room) {\n"
             "[0006] (4F)   var9 += 1\n"
             "[0011] (**) }\n"
             "[0009] (43) var7 = 10\n"
             "[0014] (65) stopObjectCodeA()\n"
             "END\n"
             "Stack count: 1\n"
             "Stack contents:\n"
             "g_override\n"},
        {"back into a statement", [](ScriptWriter& s) {
            s.pushByte(1);
            // mid is offset 2, between the two pushes of the sum that prints as one statement from
            // 0000. A do line would have to stand inside that statement, so the branch stays a raw
            // jump 2.
            auto mid = s.here();
            s.pushByte(2).binop("+").setVar(7).pushVar(7).jumpIf(mid);
        }, "-s",
             "[0000] (43) var7 = (1 + 2)\n"
             "[0008] (5C) if (var7) jump 2\n"
             "[000E] (65) stopObjectCodeA()\n"
             "END\n"},
        {"out of two loops, switch to the loop's exit", [](ScriptWriter& s) {
            whileLoop(s, [](ScriptWriter& w, ScriptWriter::Label, ScriptWriter::Label outer) {
                auto head = w.here(), exit = w.label();
                w.pushVar(7).jumpUnless(exit);
                // The target is the exit of the outer loop, seen from inside the inner one. A
                // break would only leave the inner loop, so the line keeps jump 2d.
                w.pushVar(8).jumpIf(outer);
                w.incVar(7).jump(head).place(exit);
                auto next1 = w.label(), end = w.label();
                w.pushVar(5).dup().pushByte(1).binop("!=").jumpIf(next1).discard();
                // The only case leaves for the loop's exit at 002D and not for the end of the
                // chain at 002A, so no switch is formed. In the if block that is printed instead,
                // the same jump can be a break of the outer loop.
                w.jump(outer);
                w.place(next1).discard().place(end);
            });
        }, "-s",
             "[0000] (5D) while (var6 < 10) {\n"
             "[0009] (5D)   while (var7) {\n"
             "[000F] (5C)     if (g_num_actor) jump 2d\n"
             "[0015] (4F)     var7 += 1\n"
             "[001B] (**)   }\n"
             "[0018] (0C)   dup[1] = g_override\n"
             "[001F] (5C)   if (!(dup[1] != 1)) {\n"
             "[0025] (73)     break\n"
             "[0029] (**)   }\n"
             "[002D] (**) }\n"
             "[0029] (65) stopObjectCodeA()\n"
             "END\n"
             "Stack count: 1\n"
             "Stack contents:\n"
             "dup[1]\n"},
        {"into a do body", [](ScriptWriter& s) {
            auto inside = s.label();
            // The branch at 0003 lands on 0009, in the middle of the range 0006 to 0012 that a do
            // body would cover. The if block that skips to 0009 would then cross the do block, so
            // only the if is kept.
            s.pushVar(4).jumpIf(inside);
            auto head = s.here();
            s.incVar(6).place(inside).incVar(7).pushVar(6).jumpIf(head);
        }, "-s",
             "[0000] (5C) if (!g_room) {\n"
             "[0006] (4F)   var6 += 1\n"
             "[0009] (**) }\n"
             "[0009] (4F) var7 += 1\n"
             "[000C] (5C) if (var6) jump 6\n"
             "[0012] (65) stopObjectCodeA()\n"
             "END\n"},
        {"override without its end", [](ScriptWriter& s) {
            auto t = s.label();
            // No endOverride follows t, so nothing marks where an override part would close, and
            // the jump is printed raw.
            s.call(beginOverride, "beginOverride").jump(t).incVar(6).place(t).incVar(7);
        }, "-s",
             "[0000] (95) beginOverride()\n"
             "[0001] (73) jump 7\n"
             "[0004] (4F) var6 += 1\n"
             "[0007] (4F) var7 += 1\n"
             "[000A] (65) stopObjectCodeA()\n"
             "END\n"},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const Bytes file = scriptOf(f, 6);
        const Decompiled d = decompile(file, f.switches);
        EXPECT_EQ(d.out, f.expected);
        // Two lines differ on purpose: a break of the loop that the plain mode prints as an if
        // block holding a raw jump; and the else line of an else part that printed nothing,
        // which the plain mode prints after that part's closing brace, unmatched.
        const std::string_view name = f.name;
        // The exceptions are picked by the fixture's name, so renaming a fixture or giving a new
        // one a name that starts with "arm " changes whether it is compared with the plain mode.
        // Its own expected text is checked either way.
        const bool differs = name.find("loop's exit") != std::string_view::npos || name.starts_with("arm ");
        if (!differs) {
            EXPECT_EQ(d.out, decompile(file, "").out);
        }
    }
}

}  // namespace
}  // namespace retrace6test

namespace retrace6test {
namespace {

// A switch holding a do-loop and a `?:`, in each version's own bytes (version 8: its own
// jump opcode and 32-bit words).
void switchDoAndChoice(ScriptWriter& s) {
    // Local variables are marked by a different high bit in version 8, so the same n prints as
    // localvar n in each version.
    const auto local = [&s](std::int64_t n) { return (s.v8() ? 0x40000000 : 0x4000) + n; };
    auto next1 = s.label(), next2 = s.label(), end = s.label();
    s.pushVar(local(1)).dup().push(1).binop("!=").jumpIf(next1).discard();
    auto head = s.here();
    // The loop's branch back is followed at once by the jump to the end of the switch, so the do
    // block must close before the break is printed.
    s.incVar(local(2)).pushVar(local(2)).push(3).binop("<").jumpIf(head).jump(end);
    s.place(next1).dup().push(2).binop("!=").jumpIf(next2).discard();
    auto other = s.label(), join = s.label();
    s.pushVar(local(3)).jumpUnless(other).pushVar(local(3)).jump(join).place(other).push(7).place(join).setVar(local(4));
    s.jump(end);
    s.place(next2).discard().place(end);
}

TEST(Structured, VersionsSixSevenAndEight) {
    for (const int version : {6, 7, 8}) {
        SCOPED_TRACE(version);
        ScriptWriter s(version);
        switchDoAndChoice(s);
        s.call(version == 8 ? 0x7B : stopObjectCodeA, "stopObjectCode");
        // Version and mode share one switch here, for example -6s.
        const std::string flag = "-" + std::to_string(version) + "s";
        const Decompiled d = decompile(lscr(version, 4, s.code()), flag);
        EXPECT_EQ(d.status, 0);
        // The same lines in each version; only offsets and opcodes differ.
        std::string texts;
        std::size_t at = 0;
        while (at < d.out.size()) {
            const std::size_t nl = d.out.find('\n', at);
            std::string line = d.out.substr(at, nl - at);
            // The prefix "[0000] (0C) " is 12 characters long. Cutting exactly that much keeps the
            // indentation, so the nesting is still compared. Lines without an offset, such as
            // Script# 4 and END, do not start with a bracket and stay whole.
            if (line.size() > 12 && line[0] == '[') line = line.substr(12);
            texts += line + "\n";
            at = nl + 1;
        }
        EXPECT_EQ(texts,
                  "Script# 4\n"
                  "switch (localvar1) {\n"
                  "  case 1:\n"
                  "    do {\n"
                  "      localvar2 += 1\n"
                  "    } while (localvar2 < 3)\n"
                  "    break\n"
                  "  case 2:\n"
                  "    localvar4 = (localvar3 ? localvar3 : 7)\n"
                  "    break\n"
                  "}\n"
                  "stopObjectCode" + std::string(version == 8 ? "" : "A") + "()\n"
                  "END\n");
    }
}

TEST(Structured, EachEventOfAVerbBlock) {
    // Two handlers, each a do-loop with a switch after it; offsets count from the tag.
    ScriptWriter s(6);
    auto head = s.here();
    s.incVar(0x4000).pushVar(0x4000).pushByte(5).binop("<").jumpIf(head);
    s.call(stopObjectCodeA, "stopObjectCodeA");
    // Taken between the first handler's stop and the second handler's first byte. The first
    // handler is 13 bytes long, so this is 13 and the second event starts at 15 + 13 = 28, printed
    // as 001C.
    const std::size_t second = s.offset();
    auto next = s.label(), end = s.label();
    s.pushVar(0x4001).dup().pushByte(4).binop("!=").jumpIf(next).discard().incVar(0x4002).jump(end);
    s.place(next).discard().place(end);
    s.call(stopObjectCodeA, "stopObjectCodeA");
    // 8 bytes of block header, two table entries of 3 bytes each and the zero that ends the table
    // make 15, printed as 000F. A third event would need the 2 raised to 3.
    const std::size_t codeStart = 8 + 3 * 2 + 1;
    // An entry is the event number and a 16-bit offset, low byte first. The high bytes are written
    // as plain zeros, so both handlers have to start below offset 256.
    Bytes table = {0x01, static_cast<std::uint8_t>(codeStart), 0x00, 0x02, static_cast<std::uint8_t>(codeStart + second), 0x00, 0x00};
    const Decompiled d = decompile(block("VERB", table, s.code()), "-6s");
    EXPECT_EQ(d.out,
              "Events:\n"
              "   1 - 000F\n"
              "   2 - 001C\n"
              "[000F] (**) do {\n"
              "[000F] (4F)   localvar0 += 1\n"
              "[0012] (5C) } while (localvar0 < 5)\n"
              "[001B] (65) stopObjectCodeA()\n"
              "[001C] (0C) switch (localvar1) {\n"
              "[0020] (5C)   case 4:\n"
              "[0026] (4F)     localvar2 += 1\n"
              "[002A] (73)     break\n"
              "[002E] (**) }\n"
              "[002D] (65) stopObjectCodeA()\n"
              "END\n");
}

// Every stop of the plain mode stops the structured mode with the same message and status.
TEST(Structured, StopsAsThePlainModeDoes) {
    ScriptWriter unknown(6);
    auto next = unknown.label(), end = unknown.label();
    // The unknown opcode comes after the first test of a switch, so the decode stops inside a
    // structure that has been opened and not closed.
    unknown.pushVar(0x4001).dup().pushByte(4).binop("!=").jumpIf(next).discard().op(0x2F, "no such opcode");
    unknown.jump(end).place(next).discard().place(end);
    ScriptWriter cut(6);
    auto head = cut.here();
    cut.incVar(0x4000).pushVar(0x4000).jumpIf(head);
    Bytes cutCode = cut.code();
    // The branch would have closed a do loop, so the cut falls on the very instruction that makes
    // the structure.
    cutCode.pop_back();  // the branch's displacement runs off the end
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"unknown opcode in a case", scrp(unknown)},
        {"the 257th block", nestedIfs(257)},
        {"a cut script", scrp(cutCode)},
        {"too small", Bytes{'S', 'C', 'R', 'P', 0, 0, 0, 9}},
        {"unknown tag", Bytes{'S', 'C', 'R', 'X', 0, 0, 0, 10, 0x65, 0x65}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decompiled plain = decompile(c.file, "-6");
        const Decompiled structured = decompile(c.file, "-6s");
        EXPECT_EQ(structured.status, plain.status);
        const auto lastLine = [](const std::string& text) {
            // The search starts at the character before the final newline, so it finds the newline
            // that ends the line above. If there is none, rfind gives npos, adding 1 wraps to 0,
            // and the whole text is the last line.
            return text.substr(text.rfind('\n', text.size() - 2) + 1);
        };
        // Only the last line is compared, since the lines before it may differ between the modes
        // where a structure was printed.
        EXPECT_EQ(lastLine(structured.out), lastLine(plain.out));
    }
}

}  // namespace
}  // namespace retrace6test
