// Any bytes as a Mac data file, extracted into a scratch folder that is emptied
// after each input. Standard output and error are closed by the runner
// (-close_fd_mask=3); the sanitizers report on libFuzzer's own descriptor.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "macdata/extract.h"

namespace {

const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "binsplit-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::filesystem::path made = pattern;
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return made;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& dir = scratch();
    // Members are written to the current folder; libFuzzer's own paths may be
    // relative, so the folder is changed for this input only.
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(dir.c_str()) != 0) std::abort();
    if (std::FILE* f = std::fopen("input.data", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    macdata::extractDataFile("input.data");
    // Every member must have landed in the scratch folder, and nothing but files.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) std::abort();
        std::filesystem::remove(entry.path());
    }
    if (fchdir(home) != 0) std::abort();
    close(home);
    return 0;
}
