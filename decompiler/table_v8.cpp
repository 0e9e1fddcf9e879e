#include "decompiler/tables.h"

namespace decompiler {

// Placeholder until the version-8 table is filled in.
std::optional<std::string_view> descriptorV8(std::uint8_t) { return std::nullopt; }

}  // namespace decompiler
