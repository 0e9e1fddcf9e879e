#pragma once
// Well-known names of global variables, one table per script version.
#include "decompiler/options.h"

namespace decompiler {

// The name of global variable `number` in `version`'s table, or nullptr when it has
// none (also for numbers past the table). The text is owned by the table.
const char* globalVarName(ScriptVersion version, int number);

}  // namespace decompiler
