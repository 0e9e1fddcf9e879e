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

constexpr std::uint8_t stopObjectCodeA = 0x65;
constexpr std::uint8_t beginOverride = 0x95;
constexpr std::uint8_t endOverride = 0x96;

// switch (var5) { case 1: var7 = 1; break; case 2: var7 = 2; break; default: var7 = 3 }
void switchOfTwo(ScriptWriter& s, bool withDefault) {
    auto next1 = s.label(), next2 = s.label(), end = s.label();
    s.pushVar(5).dup().pushByte(1).binop("!=").jumpIf(next1).discard();
    s.pushByte(1).setVar(7).jump(end);
    s.place(next1).dup().pushByte(2).binop("!=").jumpIf(next2).discard();
    s.pushByte(2).setVar(7).jump(end);
    s.place(next2).discard();
    if (withDefault) s.pushByte(3).setVar(7);
    s.place(end);
}

struct Fixture {
    const char* name;
    std::function<void(ScriptWriter&)> write;
    const char* switches;
    const char* expected;
};

// while (var6 < 10) { body }, the jump back at the end.
void whileLoop(ScriptWriter& s, const std::function<void(ScriptWriter&, ScriptWriter::Label head, ScriptWriter::Label exit)>& body) {
    auto head = s.here(), exit = s.label();
    s.pushVar(6).pushByte(10).binop("<").jumpUnless(exit);
    body(s, head, exit);
    s.jump(head).place(exit);
}

TEST(Structured, Scratch) {
    const Fixture fixtures[] = {
        {"switch", [](ScriptWriter& s) { switchOfTwo(s, true); }, "-s", ""},
        {"ternary assign", [](ScriptWriter& s) {
            auto other = s.label(), join = s.label();
            s.pushVar(268).jumpUnless(other).pushVar(268).jump(join).place(other).pushByte(10).place(join).setVar(0x4000);
        }, "-s", ""},
        {"ternary in call", [](ScriptWriter& s) {
            auto other = s.label(), join = s.label();
            s.pushByte(9).pushVar(0x4000);
            s.pushVar(0x4005).jumpUnless(other).pushVar(0x4005).jump(join).place(other).pushVar(0x4001).place(join);
            s.pushVar(0x4002).pushByte(3).call(0x5F, "startScript");
        }, "-s", ""},
        {"do while", [](ScriptWriter& s) {
            s.pushByte(1).setVar(8);
            auto head = s.here();
            s.incVar(6).pushVar(6).pushByte(10).binop("<").jumpIf(head);
        }, "-s", ""},
        {"break continue", [](ScriptWriter& s) {
            whileLoop(s, [](ScriptWriter& w, ScriptWriter::Label head, ScriptWriter::Label exit) {
                auto skip = w.label();
                w.pushVar(7).jumpUnless(skip).incVar(8).jump(exit).place(skip);
                w.pushVar(9).jumpIf(head);
                w.pushVar(10).jumpIf(exit);
                w.incVar(6);
            });
        }, "-s", ""},
        {"two whiles", [](ScriptWriter& s) {
            whileLoop(s, [](ScriptWriter& w, auto, auto) { w.incVar(6); });
            whileLoop(s, [](ScriptWriter& w, auto, auto) { w.incVar(7); });
        }, "-s", ""},
        {"override", [](ScriptWriter& s) {
            auto t = s.label();
            s.call(beginOverride, "beginOverride").jump(t);
            s.incVar(6);
            s.place(t).incVar(7);
            s.call(endOverride, "endOverride");
        }, "-s", ""},
        {"fall through, shared labels", [](ScriptWriter& s) {
            auto next1 = s.label(), body2 = s.label(), next2 = s.label(), next3 = s.label(), end = s.label();
            s.pushVar(5).dup().pushByte(1).binop("!=").jumpIf(next1).discard();
            s.jump(body2);
            s.place(next1).dup().pushByte(2).binop("!=").jumpIf(next2).discard();
            s.place(body2).incVar(7);
            auto body3 = s.label();
            s.jump(body3);
            s.place(next2).dup().pushByte(3).binop("!=").jumpIf(next3).discard();
            s.place(body3).incVar(8).jump(end);
            s.place(next3).discard().place(end);
        }, "-s -o", ""},
    };
    for (const Fixture& f : fixtures) {
        ScriptWriter s(6);
        f.write(s);
        s.call(stopObjectCodeA, "stopObjectCodeA");
        std::printf("== %s\n%s%s\n", f.name, s.listing().c_str(), decompile(scrp(s), f.switches).out.c_str());
    }
}

}  // namespace
}  // namespace retrace6test
