#pragma once
// Well-known names of global variables, one table per script version.
#include <string_view>

#include "decompiler/options.h"

namespace decompiler {

// The name of global variable `number` in `version`'s table, or nullptr when it has
// none (also for numbers past the table). The text is owned by the table.
const char* globalVarName(ScriptVersion version, int number);
// The same as a view; empty when there is no name.
std::string_view globalVarNameView(ScriptVersion version, int number);

}  // namespace decompiler
