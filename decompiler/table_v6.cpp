#include "decompiler/tables.h"

namespace decompiler {

// Placeholder until the version-6/7 table is filled in.
std::optional<std::string_view> descriptorV6(std::uint8_t, ScriptVersion, bool) { return std::nullopt; }

}  // namespace decompiler
