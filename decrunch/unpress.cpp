// unpress: expands each crunched file named on the command line into a file
// beside it (or in the folder -d names) named like it with ".out" appended.
//
// Standard output carries only the "PATH: decrunch error" lines; every other failure
// is one line on standard error. The exit status is 1 when any file failed, or when
// standard output could not be written, else 0.
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/input_file.h"
#include "common/interrupt.h"
#include "common/out_of_memory.h"
#include "common/standard_streams.h"
#include "decrunch/decrunch.h"
#include "decrunch/output_file.h"

namespace {

void printUsage(std::FILE* to) {
    std::fputs("usage: unpress [-d DIR] FILE...\n"
               "       unpress --help | --version\n"
               "Expands each crunched FILE and writes the result beside it as FILE.out,\n"
               "or with -d into the folder DIR (made if missing).\n",
               to);
}

// The decoder's window: the output is written out as it fills, so memory stays the
// same whatever the output's size. One for the whole run.
constexpr std::size_t windowSize = std::size_t{1} << 20;

// A mapped input that another process truncates raises SIGBUS when the lost pages are
// read. While an expansion runs, the handler jumps back to it instead of letting the
// signal end the program with its temporary output left and no word said.
sigjmp_buf inputLost;
volatile std::sig_atomic_t readingMappedInput = 0;

void onBusError(int signal) {
    if (readingMappedInput != 0) siglongjmp(inputLost, 1);
    // A fault anywhere else is a fault: end as the default action would.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void catchBusErrors() {
    struct sigaction action {};
    action.sa_handler = onBusError;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

// Standard output: the first write that failed, for the status and one line at the end.
int stdoutError = 0;

void printDecrunchError(const char* arg) {
    const common::StdoutSection printing;
    if (std::printf("%s: decrunch error\n", arg) < 0 || std::fflush(stdout) != 0) {
        if (stdoutError == 0) stdoutError = errno != 0 ? errno : EIO;
    }
}

// The last component of `path`: the input's own name, for an output in another folder.
const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

struct Run {
    int folderFd = AT_FDCWD;  // where the outputs go
    const char* folder = nullptr;
    // malloc, not new: no memory for it is this file's failure, not the out-of-memory stop.
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], Free> window;
};

// Expands the input into the output; false with `lost` set when the mapped input
// shrank under the decoder. Kept apart so that nothing but the decoder's own frames
// lies between the jump's target and the fault.
decrunch::Expansion expandGuarded(const common::InputFile& input, std::span<std::uint8_t> window,
                                  decrunch::OutputFile& output, bool& lost) {
    lost = false;
    if (!input.mapped()) return decrunch::decrunchInto(input.bytes(), window, output);
    if (sigsetjmp(inputLost, 1) != 0) {
        readingMappedInput = 0;
        lost = true;
        return decrunch::Expansion::StreamError;
    }
    readingMappedInput = 1;
    const decrunch::Expansion result = decrunch::decrunchInto(input.bytes(), window, output);
    readingMappedInput = 0;
    return result;
}

// One argument, start to end; false when it failed.
bool unpressFile(Run& run, const char* arg) {
    std::string error;
    common::InputFile input;
    if (!input.open(arg, error)) {
        std::fprintf(stderr, "unpress: %s: %s\n", arg, error.c_str());
        return false;
    }

    const std::uint32_t size = decrunch::unpackedSize(input.bytes());
    // A trailer claiming more than the stream could ever make is refused before any
    // file is made for it: such a file is sure to fail.
    const bool possible = input.bytes().size() >= 8 && size <= decrunch::largestUnpackedSize(input.bytes().size());
    const std::string outName = std::string(run.folder != nullptr ? baseName(arg) : arg) + ".out";
    const std::string outPath = run.folder != nullptr ? std::string(run.folder) + "/" + outName : outName;
    decrunch::OutputFile output;
    decrunch::Expansion result = decrunch::Expansion::StreamError;
    bool lost = false;
    if (possible) {
        if (!run.window) {
            run.window.reset(static_cast<std::uint8_t*>(std::malloc(windowSize)));
            if (!run.window) {
                std::fprintf(stderr, "unpress: %s: %s\n", arg, std::strerror(ENOMEM));
                return false;
            }
        }
        output.open(run.folderFd, outName.c_str(), size);
        result = expandGuarded(input, {run.window.get(), windowSize}, output, lost);
    }
    input.close();
    if (lost) {
        output.discard();
        std::fprintf(stderr, "unpress: %s: file changed size while being read\n", arg);
        return false;
    }
    if (result == decrunch::Expansion::StreamError) {
        output.discard();  // an existing file of the output path stays as it was
        printDecrunchError(arg);
        return false;
    }
    // A refused write is reported by commit, with its cause.
    const char* cause = nullptr;
    if (!output.commit(cause)) {
        std::fprintf(stderr, "%s: cannot write output: %s\n", outPath.c_str(), cause);
        return false;
    }
    return true;
}

// The folder of -d, made if missing (its parent is not). A symbolic link at the folder
// itself is followed, as the user named it; the outputs are made through the
// descriptor, so no later change of the path can lead them elsewhere.
int openFolder(const char* folder) {
    if (mkdir(folder, 0777) != 0 && errno != EEXIST) return -1;
    return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int run(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        if (std::printf("unpress %s\n", ADVTOOLS_VERSION) < 0) stdoutError = errno;
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        printUsage(stdout);
        return 0;
    }
    Run state;
    int first = 1;
    // -d DIR only in front of the files: every later argument is a path, as always.
    if (std::strcmp(argv[1], "-d") == 0) {
        if (argc < 4) {
            printUsage(stderr);
            return 1;
        }
        state.folder = argv[2];
        first = 3;
    }
    // An interrupt while an output is written removes its temporary; an older output
    // of the same name stays as it was. A file-size limit is a failed write.
    common::installInterruptCleanup();
    common::installOutOfMemoryStop(1);
    catchBusErrors();
    if (state.folder != nullptr) {
        state.folderFd = openFolder(state.folder);
        if (state.folderFd < 0) {
            std::fprintf(stderr, "unpress: %s: %s\n", state.folder, std::strerror(errno));
            return 1;
        }
    }
    bool allExpanded = true;
    for (int i = first; i < argc; ++i) {
        if (!unpressFile(state, argv[i])) allExpanded = false;
    }
    return allExpanded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    common::holdClosedStandardDescriptors();
    const int status = run(argc, argv);
    return common::finishStandardOutput(stdoutError) ? status : 1;
}
