#include "common/input_file.h"

#include "common/interrupt.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

// The mapped files whose lost pages end the process (stopOnLostPages). A slot is live
// while `owner` holds the process id that set it; the handler reads only live slots.
struct LostPagesSlot {
    std::atomic<pid_t> owner{0};
    const std::uint8_t* begin = nullptr;
    std::size_t size = 0;
    int status = 1;
    char name[4096] = {};
};
constinit LostPagesSlot lostPagesSlots[4];

void writeText(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void onLostPage(int signal, siginfo_t* info, void*) {
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    for (const LostPagesSlot& slot : lostPagesSlots) {
        const pid_t owner = slot.owner.load();
        if (owner == 0 || at < slot.begin || at >= slot.begin + slot.size) continue;
        const sigset_t held = interruptSignalSet();
        sigprocmask(SIG_BLOCK, &held, nullptr);
        if (owner == getpid()) {
            writeText(program_invocation_short_name);
            writeText(": ");
            writeText(slot.name);
            writeText(": file changed size while being read\n");
        }
        cleanUpBeforeExit();
        _exit(slot.status);
    }
    // A fault anywhere else is a fault: end as the default action would.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

}  // namespace

void InputFile::stopOnLostPages(const char* shownName, int status) {
    if (!mapped_ || guard_ >= 0) return;
    for (int i = 0; i < 4; ++i) {
        LostPagesSlot& slot = lostPagesSlots[i];
        if (slot.owner.load() != 0) continue;
        slot.begin = data_;
        slot.size = size_;
        slot.status = status;
        std::snprintf(slot.name, sizeof slot.name, "%s", shownName);
        slot.owner.store(getpid());
        guard_ = i;
        struct sigaction action {};
        action.sa_sigaction = onLostPage;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, nullptr);
        return;
    }
}

namespace {

// Closes the descriptor when it goes; a mapping outlives it.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool fail(InputFailure& failure, InputFailure::Kind kind, int error = 0) {
    failure = {kind, error};
    return false;
}

}  // namespace

const char* InputFailure::text() const {
    switch (kind) {
        case Kind::None: return "";
        case Kind::System: return std::strerror(error);
        case Kind::Directory: return std::strerror(EISDIR);
        case Kind::NotRegular: return "not a regular file";
        case Kind::Empty: return "empty file";
        case Kind::ChangedSize: return "file changed size while being read";
    }
    return "";
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
    if (guard_ >= 0) lostPagesSlots[guard_].owner.store(0);
    guard_ = -1;
    if (mapped_) munmap(data_, size_);
    buffer_.reset();
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    writable_ = false;
}

std::span<std::uint8_t> InputFile::writableBytes() {
    if (mapped_ && !writable_) {
        // Private pages: a change is copied into this process's memory, never written back.
        if (mprotect(data_, size_, PROT_READ | PROT_WRITE) != 0) return {};
        writable_ = true;
    }
    return {data_, size_};
}

bool InputFile::open(const char* path, InputFailure& failure, const InputOptions& options) {
    close();
    failure = {};
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const Descriptor file{::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return fail(failure, InputFailure::Kind::System, errno);
    struct stat st {};
    if (fstat(file.fd, &st) != 0) return fail(failure, InputFailure::Kind::System, errno);
    if (S_ISDIR(st.st_mode)) return fail(failure, InputFailure::Kind::Directory, EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(failure, InputFailure::Kind::NotRegular);
    if (st.st_size == 0 && !options.allowEmpty) return fail(failure, InputFailure::Kind::Empty);
    if (static_cast<std::uintmax_t>(st.st_size) > SIZE_MAX) return fail(failure, InputFailure::Kind::System, EFBIG);
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return true;

    if (options.map) {
        // Populated at once: a decoder that reads from the end backwards is not
        // foreseen by the kernel's read-ahead page by page.
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
        if (map != MAP_FAILED) {
            data_ = static_cast<std::uint8_t*>(map);
            size_ = size;
            mapped_ = true;
            return true;
        }
        // No address space, or a file system that cannot map: read it instead.
    }
    buffer_.reset(static_cast<std::uint8_t*>(std::malloc(size)));
    if (!buffer_) return fail(failure, InputFailure::Kind::System, ENOMEM);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = read(file.fd, buffer_.get() + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            buffer_.reset();
            if (n < 0) return fail(failure, InputFailure::Kind::System, errno);
            return fail(failure, InputFailure::Kind::ChangedSize);
        }
        have += static_cast<std::size_t>(n);
    }
    data_ = buffer_.get();
    size_ = size;
    return true;
}

bool InputFile::open(const std::string& path, std::string& error, bool mapIfPossible) {
    InputFailure failure;
    if (open(path.c_str(), failure, InputOptions{.map = mapIfPossible, .allowEmpty = false})) return true;
    error = failure.text();
    return false;
}

}  // namespace common
