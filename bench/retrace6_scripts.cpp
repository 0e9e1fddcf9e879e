// Writes the benchmark's scripts: version-6 SCRP blocks shaped like compiled room and
// object scripts, or with the older mix of statements, calls, messages and blocks
// (both from tests/decompiler/script_mix.h).
//
//   retrace6_scripts SHAPE FILE SIZE SEED            one script of SIZE bytes
//   retrace6_scripts SHAPE DIR COUNT MIN MAX SEED    COUNT scripts DIR/NNNN.scr of MIN to MAX bytes
//
// SHAPE is "compiled" or "mixed".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decompiler/script_mix.h"

namespace {

bool compiledShape = true;

bool writeScript(const std::string& path, std::size_t size, std::uint32_t seed) {
    const testsupport::Bytes script =
        compiledShape ? retrace6test::compiledScript(size, seed) : retrace6test::mixedScript(size, seed);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(script.data(), 1, script.size(), out) == script.size();
    return std::fclose(out) == 0 && written;
}

unsigned long number(const char* text) { return std::strtoul(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "compiled") != 0 && std::strcmp(argv[1], "mixed") != 0)) argc = 0;
    else compiledShape = std::strcmp(argv[1], "compiled") == 0;
    if (argc == 5) {
        if (writeScript(argv[2], number(argv[3]), static_cast<std::uint32_t>(number(argv[4])))) return 0;
    } else if (argc == 7) {
        const unsigned long count = number(argv[3]), low = number(argv[4]), high = number(argv[5]);
        retrace6test::MixRandom sizes(static_cast<std::uint32_t>(number(argv[6])));
        for (unsigned long i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/%04lu.scr", i);
            const std::size_t size = low + sizes.next() % (high - low + 1);
            if (!writeScript(argv[2] + std::string(name), size, sizes.next())) return 1;
        }
        return 0;
    } else {
        std::fputs("usage: retrace6_scripts compiled|mixed FILE SIZE SEED | compiled|mixed DIR COUNT MIN MAX SEED\n", stderr);
        return 2;
    }
    std::perror("retrace6_scripts");
    return 1;
}
