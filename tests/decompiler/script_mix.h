#pragma once
// Version-6 scripts of any length with the mix of a game's room and object scripts, for
// the benchmarks and the tests that check them: actor set-up and cutscenes, messages with
// escapes, script starts with argument lists, random choices, counting loops, if/else
// chains, squares through a dup, array and bit-variable writes. Each statement is drawn from a
// small seeded generator, so a seed always gives the same bytes. Also scripts shaped like
// compiled ones (compiledScript), and the structured mode's shapes (StructuredMix).
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/script_writer.h"

namespace retrace6test {

// A 32-bit linear congruential generator: the same numbers on every machine.
class MixRandom {
public:
    explicit MixRandom(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t state_;
};

namespace mixdetail {

inline const char* const names[] = {"Bernard", "Hoagie", "Laverne", "Dr. Fred", "Nurse Edna", "Purple Tentacle"};
inline const char* const lines[] = {"Hello", "I don't think so.", "Look at that!", "Where am I?",
                                    "That won't work.", "Maybe later", "What a strange machine"};

// One statement that prints one line (some print more, inside their blocks).
inline void simpleStatement(ScriptWriter& s, MixRandom& r) {
    switch (r.below(12)) {
        case 0: s.pushByte(1 + r.below(12)).call(0x9D, "actorSet").byte(0xC5); break;  // setCurActor
        case 1: s.pushByte(r.below(200)).call(0x9D, "actorSet").byte(0x4C); break;   // setActorCostume
        case 2: s.call(0x9D, "actorSet").byte(0x58).message(names[r.below(6)]); break;  // setActorName
        case 3:
            s.pushVarByte(1).pushByte(r.below(60)).push(r.below(640)).push(r.below(200)).call(0x7F, "putActorInRoom");
            break;
        case 4: {  // a message with a newline or a wait escape
            const std::string text = lines[r.below(7)];
            s.call(0xB9, "print_ego").byte(0x4B).raw(Bytes(text.begin(), text.end())).raw({0xFF, 0x01});
            s.message(lines[r.below(7)]);
            break;
        }
        case 5: {
            const std::string text = lines[r.below(7)];
            s.pushByte(1 + r.below(8)).call(0xBA, "talkActor").raw(Bytes(text.begin(), text.end())).raw({0xFF, 0x03});
            s.message("");
            break;
        }
        case 6:  // startScriptEx(flags, script, [args])
            s.pushByte(r.below(3)).push(100 + r.below(300)).pushVarByte(r.below(100)).pushByte(r.below(9)).pushByte(2);
            s.call(0x5E, "startScriptEx");
            break;
        case 7: s.pushByte(1 + r.below(60)).pushByte(r.below(2)).call(0x70, "setState"); break;
        case 8: s.pushVarByte(r.below(100)).pushByte(1 + r.below(9)).binop("+").setVar(0x4000 + r.below(8)); break;
        case 9: s.pushByte(r.below(10)).call(0x87, "getRandomNumber, pushed").setVar(0x8000 + r.below(64)); break;
        case 10: s.pushVar(0x4000 + r.below(8)).pushVarByte(r.below(100)).setArray(100 + r.below(20)); break;
        default: s.incVar(0x4000 + r.below(8)); break;
    }
}

}  // namespace mixdetail

// Code of about `size` bytes (never more) for a version-6 container.
inline Bytes mixedCode(std::size_t size, std::uint32_t seed) {
    using namespace mixdetail;
    ScriptWriter s(6);
    MixRandom r(seed);
    // The longest block below takes well under 400 bytes.
    while (s.offset() + 400 < size) {
        switch (r.below(8)) {
            case 0: {  // a random choice between two lines
                auto elsePart = s.label(), done = s.label();
                s.pushByte(10).call(0x87, "getRandomNumber, pushed").pushByte(5).binop("<").jumpUnless(elsePart);
                simpleStatement(s, r);
                simpleStatement(s, r);
                s.jump(done);
                s.place(elsePart);
                simpleStatement(s, r);
                s.place(done);
                break;
            }
            case 1: {  // a counting loop
                const int counter = 0x4000 + r.below(8);
                auto loopEnd = s.label();
                s.pushByte(0).setVar(counter);
                auto top = s.here();
                s.pushVar(counter).pushByte(2 + r.below(8)).binop("<").jumpUnless(loopEnd);
                s.incVar(counter);
                simpleStatement(s, r);
                s.jump(top);
                s.place(loopEnd);
                break;
            }
            case 2: {  // an else-if chain on a variable
                auto second = s.label(), third = s.label(), done = s.label();
                const int v = r.below(100);
                s.pushVarByte(v).pushByte(1).binop("==").jumpUnless(second);
                simpleStatement(s, r);
                s.jump(done);
                s.place(second).pushVarByte(v).pushByte(2).binop("==").jumpUnless(third);
                simpleStatement(s, r);
                s.jump(done);
                s.place(third);
                simpleStatement(s, r);
                s.place(done);
                break;
            }
            case 3: {  // a cutscene
                s.pushByte(1).pushByte(1).call(0x68, "beginCutscene, list of 1");
                for (int i = r.below(4); i >= 0; --i) simpleStatement(s, r);
                s.call(0x67, "endCutscene");
                break;
            }
            case 4: {  // a test of two conditions, and a square through a dup
                auto skip = s.label();
                s.pushVarByte(r.below(100)).pushByte(12).binop("==");
                s.pushVarByte(r.below(100)).pushByte(3).binop(">").binop("&&").jumpUnless(skip);
                s.pushVarByte(9).dup().binop("*").setVarByte(9);
                s.place(skip);
                break;
            }
            default: simpleStatement(s, r); break;
        }
    }
    s.call(0x65, "stopObjectCodeA");
    return s.code();
}

// A whole SCRP block of about `size` bytes.
inline Bytes mixedScript(std::size_t size, std::uint32_t seed) { return scrp(mixedCode(size - 8, seed)); }

namespace compileddetail {

inline const char* const words[] = {"the", "a", "door", "is", "locked", "I", "can't", "reach", "it", "from",
                                    "here", "that", "looks", "like", "an", "old", "machine", "of", "some", "kind",
                                    "maybe", "I", "should", "try", "something", "else", "first", "what", "now"};

// A line of dialogue as a compiled script holds it: a sentence of 2 to 12 words, now and
// then broken by a wait or a newline escape (FF 01, FF 03) into two.
inline Bytes sentence(MixRandom& r) {
    Bytes text;
    const int count = 2 + r.below(11);
    for (int i = 0; i < count; ++i) {
        if (i > 0) text.push_back(' ');
        const std::string_view w = words[r.below(29)];
        text.insert(text.end(), w.begin(), w.end());
        if (i > 2 && r.below(16) == 0) text.insert(text.end(), {0xFF, static_cast<std::uint8_t>(r.below(2) ? 1 : 3)});
    }
    text.push_back(r.below(3) ? '.' : '?');
    return text;
}

// A condition as compilers write them: a comparison, a class test over a list, or two
// comparisons joined.
inline void condition(ScriptWriter& s, MixRandom& r) {
    switch (r.below(4)) {
        case 0:  // ifClassOfIs(object, [classes])
            s.push(100 + r.below(400)).pushByte(32 + r.below(32)).pushByte(r.below(2) ? 128 + r.below(32) : 1 + r.below(30));
            s.pushByte(2).call(0x6D, "ifClassOfIs");
            break;
        case 1:  // getState(object) == n
            s.push(100 + r.below(400)).call(0x6F, "getState").pushByte(r.below(3)).binop("==");
            break;
        case 2:
            s.pushVar(0x4000 + r.below(16)).pushByte(r.below(10)).binop(r.below(2) ? "<" : "!=");
            s.pushVarByte(r.below(200)).pushByte(r.below(5)).binop("==").binop(r.below(2) ? "&&" : "||");
            break;
        default: s.pushVarByte(r.below(200)).push(r.below(1000)).binop(r.below(2) ? "==" : ">="); break;
    }
}

// One statement; blocks nest up to `depth` more levels.
inline void statement(ScriptWriter& s, MixRandom& r, int depth) {
    const int pick = r.below(depth > 0 ? 20 : 16);
    switch (pick) {
        case 0: case 1: case 2:  // talkActor("...", actor)
            s.pushByte(1 + r.below(12)).call(0xBA, "talkActor").raw(sentence(r)).message("");
            break;
        case 3: case 4:  // print_ego: the text, then where and how
            s.call(0xB9, "print_ego").byte(0xFE);
            s.push(r.below(320)).push(r.below(200)).call(0xB9, "print_ego").byte(0x41);
            s.pushByte(r.below(16)).call(0xB9, "print_ego").byte(0x42);
            s.call(0xB9, "print_ego").byte(0x4B).raw(sentence(r)).message("");
            s.call(0xB9, "print_ego").byte(0xFF);
            break;
        case 6:  // setObjectName(object, "name")
            s.push(100 + r.below(400)).call(0x97, "setObjectName").raw(sentence(r)).message("");
            break;
        case 7: {  // startScript(script, [arguments]) or startScriptEx(flags, script, [arguments])
            const bool ex = r.below(2) == 0;
            if (ex) s.pushByte(r.below(3));
            s.push(1 + r.below(400));
            const int count = r.below(6);
            for (int i = 0; i < count; ++i) {
                if (r.below(2)) s.pushVarByte(r.below(200));
                else s.push(r.below(2000));
            }
            s.pushByte(count);
            if (ex) s.call(0x5E, "startScriptEx");
            else s.call(0x5F, "startScript");
            break;
        }
        case 5: case 8:  // an expression over variables and arrays
            s.pushVarByte(r.below(200)).pushVar(0x4000 + r.below(16)).pushByte(2 + r.below(8)).binop("*").binop("+");
            s.pushVar(0x4000 + r.below(16)).pushByte(r.below(8)).readArray2(100 + r.below(50)).binop("-");
            s.setVar(0x4000 + r.below(16));
            break;
        case 9: s.pushVarByte(1).push(r.below(640)).push(r.below(200)).call(0x7E, "walkActorTo"); break;
        case 10: s.push(100 + r.below(400)).pushByte(r.below(2)).call(0x70, "setState"); break;
        case 11: s.pushByte(1 + r.below(12)).call(0x9D, "actorSet").byte(0xC5); break;  // setCurActor
        case 12: s.call(0x9D, "actorSet").byte(0x58).raw(sentence(r)).message(""); break;  // setActorName
        case 13:
            s.pushVarByte(r.below(200)).pushByte(1 + r.below(60)).push(r.below(640)).push(r.below(200));
            s.call(0x7F, "putActorInRoom");
            break;
        case 14: s.incVar(0x4000 + r.below(16)); break;
        case 15: s.pushByte(r.below(10)).call(0x87, "getRandomNumber, pushed").setVar(0x4000 + r.below(16)); break;
        case 16: case 17: {  // if, with an else part half of the time
            auto elsePart = s.label(), done = s.label();
            condition(s, r);
            s.jumpUnless(elsePart);
            for (int i = 1 + r.below(4); i > 0; --i) statement(s, r, depth - 1);
            if (r.below(2)) {
                s.jump(done).place(elsePart);
                for (int i = 1 + r.below(3); i > 0; --i) statement(s, r, depth - 1);
                s.place(done);
            } else {
                s.place(elsePart);
            }
            break;
        }
        case 18: {  // a chain of else-ifs on one variable, as a verb handler tests its verb
            auto done = s.label();
            const int v = r.below(200);
            for (int arm = 2 + r.below(3); arm > 0; --arm) {
                auto next = s.label();
                s.pushVarByte(v).pushByte(arm).binop("==").jumpUnless(next);
                for (int i = 1 + r.below(3); i > 0; --i) statement(s, r, depth - 1);
                s.jump(done).place(next);
            }
            statement(s, r, depth - 1);
            s.place(done);
            break;
        }
        default: {  // a while loop
            const int counter = 0x4000 + r.below(16);
            auto loopEnd = s.label();
            s.pushByte(0).setVar(counter);
            auto top = s.here();
            s.pushVar(counter).pushByte(2 + r.below(8)).binop("<").jumpUnless(loopEnd);
            for (int i = 1 + r.below(3); i > 0; --i) statement(s, r, depth - 1);
            s.incVar(counter).jump(top).place(loopEnd);
            break;
        }
    }
}

}  // namespace compileddetail

// Code of about `size` bytes (never more) shaped like a compiled room or object script:
// handlers of nested blocks up to five deep, else-if chains on a verb, calls with argument
// lists, and dialogue, object names and print sequences making up much of the bytes.
inline Bytes compiledCode(std::size_t size, std::uint32_t seed) {
    MixRandom r(seed);
    Bytes code;
    // Each handler is written on its own and added while it fits, so the code never
    // grows past `size`, however large a handler comes out.
    for (int misses = 0; misses < 64;) {
        ScriptWriter s(6);
        s.raw(code);
        compileddetail::statement(s, r, 5);
        Bytes grown = s.code();
        if (grown.size() + 1 > size) {
            ++misses;
            continue;
        }
        code = std::move(grown);
    }
    code.push_back(0x65);  // stopObjectCodeA
    return code;
}

// A whole SCRP block of about `size` bytes.
inline Bytes compiledScript(std::size_t size, std::uint32_t seed) { return scrp(compiledCode(size - 8, seed)); }

// Version-6 code in the shapes that compilers emit for nested blocks: if, else, while
// (also one right after another), do-while, switch with breaks, fall-through, shared
// labels and a default part, `?:` values, break and continue (also conditional, and both
// ways compilers write them) and try/override. Only local variables and constants, so
// every name prints the same in every version. For the meaning check of the structured
// mode.
class StructuredMix {
public:
    explicit StructuredMix(std::uint32_t seed) : r_(seed) {}

    Bytes code(int statements) {
        ScriptWriter s(6);
        Context top;
        block(s, top, statements, 0);
        s.call(0x65, "stopObjectCodeA");
        return s.code();
    }

private:
    struct Context {
        bool inLoop = false;
        bool inSwitch = false;  // the innermost breakable is a switch
        ScriptWriter::Label loopHead{-1};  // where a continue goes
        ScriptWriter::Label exit{-1};      // where a break goes
    };

    int local() { return 0x4000 + r_.below(8); }

    void condition(ScriptWriter& s) {
        if (r_.below(2) == 0) s.pushVar(local());
        else s.pushVar(local()).pushByte(r_.below(10)).binop(r_.below(2) == 0 ? "<" : "!=");
    }

    // One value: a variable, a constant, or `c ? x : y`.
    void value(ScriptWriter& s, bool allowChoice) {
        const int pick = r_.below(allowChoice ? 4 : 3);
        if (pick == 0) s.pushByte(r_.below(50));
        else if (pick == 1 || pick == 2) s.pushVar(local());
        else {
            auto other = s.label(), join = s.label();
            condition(s);
            if (r_.below(2) == 0) s.jumpUnless(other);
            else s.jumpIf(other);
            value(s, false);
            s.jump(join).place(other);
            value(s, false);
            s.place(join);
        }
    }

    void simple(ScriptWriter& s) {
        switch (r_.below(4)) {
            case 0: s.incVar(local()); break;
            case 1: value(s, true); s.setVar(local()); break;
            case 2:
                s.pushByte(1 + r_.below(20));
                value(s, true);
                value(s, true);
                s.pushByte(2).call(0x5F, "startScript");
                break;
            default: s.pushByte(r_.below(9)).setVar(local()); break;
        }
    }

    void block(ScriptWriter& s, const Context& c, int statements, int depth) {
        for (int i = 0; i < statements; ++i) statement(s, c, depth);
    }

    void statement(ScriptWriter& s, const Context& c, int depth) {
        int pick = r_.below(c.inLoop || c.inSwitch ? 11 : 9);
        if (depth >= 3 && pick < 9) pick = 0;  // deep enough: no more blocks
        switch (pick) {
            case 1: {  // if, maybe with an else
                auto elsePart = s.label(), done = s.label();
                condition(s);
                s.jumpUnless(elsePart);
                block(s, c, 1 + r_.below(2), depth + 1);
                if (r_.below(2) == 0) {
                    s.jump(done).place(elsePart);
                    block(s, c, 1 + r_.below(2), depth + 1);
                    s.place(done);
                } else {
                    s.place(elsePart);
                }
                return;
            }
            case 2:
            case 3: {  // while, sometimes two in a row
                const int loops = 1 + r_.below(2);
                for (int n = 0; n < loops; ++n) {
                    Context inner;
                    inner.inLoop = true;
                    inner.loopHead = s.here();
                    inner.exit = s.label();
                    condition(s);
                    s.jumpUnless(inner.exit);
                    block(s, inner, 1 + r_.below(3), depth + 1);
                    s.jump(inner.loopHead).place(inner.exit);
                }
                return;
            }
            case 4: {  // do-while; a continue goes to its condition
                Context inner;
                inner.inLoop = true;
                inner.exit = s.label();
                inner.loopHead = s.label();
                auto head = s.here();
                s.incVar(local());  // a do-loop's body starts with a statement
                block(s, inner, r_.below(3), depth + 1);
                s.place(inner.loopHead);
                condition(s);
                s.jumpIf(head).place(inner.exit);
                return;
            }
            case 5:
            case 6: {  // switch
                Context inner = c;
                inner.inSwitch = true;
                inner.exit = s.label();
                const int cases = 1 + r_.below(3);
                const bool withDefault = r_.below(2) == 0;
                s.pushVar(local());
                ScriptWriter::Label next = s.label();
                ScriptWriter::Label fallInto{-1};
                for (int k = 0; k < cases; ++k) {
                    if (k > 0) s.place(next), next = s.label();
                    s.dup().pushByte(k * 3 + r_.below(3)).binop("!=").jumpIf(next).discard();
                    if (fallInto.id >= 0) s.place(fallInto), fallInto = ScriptWriter::Label{-1};
                    block(s, inner, r_.below(3), depth + 1);
                    const bool last = k + 1 == cases;
                    if (!last && r_.below(3) == 0) {
                        fallInto = s.label();
                        s.jump(fallInto);  // falls into the next case's body
                    } else if (last && !withDefault) {
                        s.jump(inner.exit);  // the jump over the final pop
                    } else {
                        s.jump(inner.exit);
                    }
                }
                s.place(next).discard();
                if (withDefault) block(s, inner, 1 + r_.below(2), depth + 1);
                s.place(inner.exit);
                return;
            }
            case 7: {  // try/override
                auto t = s.label();
                s.call(0x95, "beginOverride").jump(t);
                block(s, c, 1 + r_.below(2), depth + 1);
                s.place(t);
                block(s, c, 1 + r_.below(2), depth + 1);
                s.call(0x96, "endOverride");
                return;
            }
            case 9:
            case 10: {  // break or continue, plain or conditional, both ways compilers write it
                const bool isBreak = !c.inLoop || r_.below(2) == 0;
                if (!isBreak && c.inSwitch && !c.inLoop) return;
                const ScriptWriter::Label to = isBreak ? c.exit : c.loopHead;
                switch (r_.below(3)) {
                    case 0: s.jump(to); break;
                    case 1: condition(s); s.jumpIf(to); break;
                    default: {
                        auto skip = s.label();
                        condition(s);
                        s.jumpUnless(skip);
                        simple(s);
                        s.jump(to).place(skip);
                        break;
                    }
                }
                return;
            }
            default: simple(s); return;
        }
    }

    MixRandom r_;
};

}  // namespace retrace6test
