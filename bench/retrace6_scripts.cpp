// Writes the benchmark's scripts: version-6 SCRP blocks with the tests' mix of
// statements, calls, messages and blocks (tests/decompiler/script_mix.h).
//
//   retrace6_scripts FILE SIZE SEED            one script of SIZE bytes
//   retrace6_scripts DIR COUNT MIN MAX SEED    COUNT scripts DIR/NNNN.scr of MIN to MAX bytes
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decompiler/script_mix.h"

namespace {

bool writeScript(const std::string& path, std::size_t size, std::uint32_t seed) {
    const testsupport::Bytes script = retrace6test::mixedScript(size, seed);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(script.data(), 1, script.size(), out) == script.size();
    return std::fclose(out) == 0 && written;
}

unsigned long number(const char* text) { return std::strtoul(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4) {
        if (writeScript(argv[1], number(argv[2]), static_cast<std::uint32_t>(number(argv[3])))) return 0;
    } else if (argc == 6) {
        const unsigned long count = number(argv[2]), low = number(argv[3]), high = number(argv[4]);
        retrace6test::MixRandom sizes(static_cast<std::uint32_t>(number(argv[5])));
        for (unsigned long i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/%04lu.scr", i);
            const std::size_t size = low + sizes.next() % (high - low + 1);
            if (!writeScript(argv[1] + std::string(name), size, sizes.next())) return 1;
        }
        return 0;
    } else {
        std::fputs("usage: retrace6_scripts FILE SIZE SEED | DIR COUNT MIN MAX SEED\n", stderr);
        return 2;
    }
    std::perror("retrace6_scripts");
    return 1;
}
