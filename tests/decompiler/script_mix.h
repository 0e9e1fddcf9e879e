#pragma once
// Version-6 scripts of any length with the mix of a game's room and object scripts, for
// the benchmarks and the tests that check them: actor set-up and cutscenes, messages with
// escapes, script starts with argument lists, random choices, counting loops, if/else
// chains, squares through a dup, array and bit-variable writes. Each statement is drawn from a
// small seeded generator, so a seed always gives the same bytes.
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

}  // namespace retrace6test
