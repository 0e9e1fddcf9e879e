#include "decompiler/var_names.h"

namespace decompiler {

// Placeholder until the name tables are filled in.
const char* globalVarName(ScriptVersion, int) { return nullptr; }

}  // namespace decompiler
