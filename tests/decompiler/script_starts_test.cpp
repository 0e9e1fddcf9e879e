// The script numbers a script starts: the constant number argument of the calls that the
// instruction tables flag as starting a script, for a cross-reference of a game.
#include <gtest/gtest.h>

#include "capture.h"
#include "decompiler/structure.h"
#include "support/script_writer.h"

namespace retrace6test {
namespace {

struct Calls {
    std::uint8_t startScript, startScriptEx, startScriptQuick, jumpToScript, stopScript, isScriptRunning, stop;
};

// startScript(26,[1]), startScriptEx(0,30,[]), startScriptQuick(26), jumpToScript(var7,[]),
// the calls that name a script but start none, and starts inside an if/else and a while
// loop, which the structured mode prints as structures.
Bytes startingScript(int version, const Calls& c) {
    ScriptWriter s(version);
    s.push(26).push(1).push(1).call(c.startScript, "startScript");
    const auto elsePart = s.label(), afterIf = s.label();
    s.pushVar(3).jumpUnless(elsePart).push(44).push(0).call(c.startScript, "startScript").jump(afterIf);
    s.place(elsePart).push(45).push(0).call(c.startScript, "startScript").place(afterIf);
    const auto loop = s.here(), afterLoop = s.label();
    s.pushVar(4).jumpUnless(afterLoop).push(46).push(0).call(c.startScript, "startScript").jump(loop).place(afterLoop);
    s.push(0).push(30).push(0).call(c.startScriptEx, "startScriptEx");
    s.push(26).push(0).call(c.startScriptQuick, "startScriptQuick");
    if (version == 8) s.discard();  // version 8's startScriptQuick pushes a result
    s.pushVar(7).push(0).call(c.jumpToScript, "jumpToScript");
    s.push(40).call(c.stopScript, "stopScript");
    s.push(41).call(c.isScriptRunning, "isScriptRunning").discard();
    s.call(c.stop, "stopObjectCode");
    return version == 8 ? lscr(8, 5, s.code()) : scrp(s);
}

TEST(ScriptStarts, TheConstantNumbersOfTheFlaggedCallsOnceEach) {
    const struct {
        int version;
        Calls calls;
    } cases[] = {
        {6, {0x5F, 0x5E, 0xBF, 0xD5, 0x7C, 0x8B, 0x65}},
        {8, {0x7A, 0x79, 0xC8, 0x7D, 0x7C, 0xD3, 0x7B}},
    };
    for (const auto& c : cases) {
        for (const std::string mode : {"", " -s"}) {
            SCOPED_TRACE(std::to_string(c.version) + mode);
            const Bytes file = startingScript(c.version, c.calls);
            const decompiler::DecoderOptions options = switches("-" + std::to_string(c.version) + mode);
            const Decompiled plain = decompile(file, options);
            ASSERT_EQ(plain.status, 0);
            if (mode == " -s") {
                EXPECT_NE(plain.out.find("} else {"), std::string::npos) << plain.out;
            }
            // Noted on the way of the decode that prints the text, which stays the same.
            std::string text;
            std::vector<std::int32_t> started{99};
            const auto result = decompiler::decompileScript(file, options, decompiler::Sink::memory(text), &started);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(text, plain.out);
            EXPECT_EQ(started, (std::vector<std::int32_t>{26, 44, 45, 46, 30}));
            EXPECT_EQ(decompiler::startedScripts(file, options), started);
        }
    }
}

TEST(ScriptStarts, NothingFromWhatAStopLeavesOrFromNoScript) {
    ScriptWriter s(6);
    s.push(12).push(0).call(0x5F, "startScript").op(0x2F, "no such opcode").push(13).push(0).call(0x5F, "startScript");
    EXPECT_EQ(decompiler::startedScripts(scrp(s), {}), std::vector<std::int32_t>{12});
    EXPECT_EQ(decompiler::startedScripts(scrp(s), switches("-s")), std::vector<std::int32_t>{12});
    EXPECT_EQ(decompiler::startedScripts(Bytes{'S', 'C', 'R', 'X', 0, 0, 0, 10, 0x65}, {}), std::vector<std::int32_t>{});
}

}  // namespace
}  // namespace retrace6test
