#pragma once
// Small version-6 scripts for the test games.
#include "support/files.h"
#include "support/script_writer.h"

namespace scriptsplittest {

// setState(object, 1), stopObjectCodeA(): decodes with status 0.
inline testsupport::Bytes stateCode(int object) {
    retrace6test::ScriptWriter s;
    s.pushByte(object).pushByte(1).call(0x70, "setState");
    s.call(0x65, "stopObjectCodeA");
    return s.code();
}

}  // namespace scriptsplittest
