#pragma once
// The script blocks of the bundled example game (examples/gamefiles), for the tests that
// run every script of a real game: each block with a script's tag whose length fits,
// found by its tag in the data file decrypted with the version-6 key.
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace retrace6test {

inline std::vector<testsupport::Bytes> exampleGameScripts() {
    const auto file = std::filesystem::path(__FILE__).parent_path() / "../../examples/gamefiles/EXAMPLE.001";
    testsupport::Bytes data = testsupport::readFile(file).value_or(testsupport::Bytes{});
    for (std::uint8_t& b : data) b ^= 0x69;
    std::vector<testsupport::Bytes> blocks;
    for (std::size_t i = 0; i + 8 <= data.size(); ++i) {
        const std::string tag(data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + 4));
        if (tag != "SCRP" && tag != "LSCR" && tag != "ENCD" && tag != "EXCD" && tag != "VERB") continue;
        const std::size_t length = std::size_t{data[i + 4]} << 24 | std::size_t{data[i + 5]} << 16 |
                                   std::size_t{data[i + 6]} << 8 | data[i + 7];
        if (length <= 8 || length > data.size() - i) continue;
        blocks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + length));
    }
    return blocks;
}

}  // namespace retrace6test
