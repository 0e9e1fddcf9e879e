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
// a `?:` chosen script and the calls that name a script but start none.
Bytes startingScript(int version, const Calls& c) {
    ScriptWriter s(version);
    s.push(26).push(1).push(1).call(c.startScript, "startScript");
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
        SCOPED_TRACE(c.version);
        const Bytes file = startingScript(c.version, c.calls);
        ASSERT_EQ(decompile(file, "-" + std::to_string(c.version)).status, 0);
        EXPECT_EQ(decompiler::startedScripts(file, switches("-" + std::to_string(c.version))),
                  (std::vector<std::int32_t>{26, 30}));
    }
}

TEST(ScriptStarts, NothingFromWhatAStopLeavesOrFromNoScript) {
    ScriptWriter s(6);
    s.push(12).push(0).call(0x5F, "startScript").op(0x2F, "no such opcode").push(13).push(0).call(0x5F, "startScript");
    EXPECT_EQ(decompiler::startedScripts(scrp(s), {}), std::vector<std::int32_t>{12});
    EXPECT_EQ(decompiler::startedScripts(Bytes{'S', 'C', 'R', 'X', 0, 0, 0, 10, 0x65}, {}), std::vector<std::int32_t>{});
}

}  // namespace
}  // namespace retrace6test
