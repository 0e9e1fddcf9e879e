#include "gamefiles/output_tree.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/interrupt.h"

namespace gamefiles {

std::string NameTable::take(const std::string& stem) {
    unsigned& uses = uses_[stem];
    ++uses;
    if (uses == 1) return stem;
    // A name made with a suffix is taken as well, so no later stem can repeat it.
    for (;;) {
        std::string name = stem + "-" + std::to_string(uses);
        if (uses_.count(name) == 0) {
            uses_[name] = 1;
            return name;
        }
        ++uses;
    }
}

OutputTree::~OutputTree() {
    if (fd_ >= 0) ::close(fd_);
}

OutputTree::OpenResult OutputTree::open(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return OpenResult::Failed;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return OpenResult::Failed;
    // Empty means nothing but "." and "..": a run never mixes with earlier results.
    const int listFd = ::dup(fd);
    DIR* list = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (list == nullptr) {
        const int saved = errno;
        if (listFd >= 0) ::close(listFd);
        ::close(fd);
        errno = saved;
        return OpenResult::Failed;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") empty = false;
    }
    ::closedir(list);
    if (!empty) {
        ::close(fd);
        return OpenResult::NotEmpty;
    }
    fd_ = fd;
    return OpenResult::Opened;
}

int OutputTree::makeFolder(int parentFd, const std::string& name) {
    if (::mkdirat(parentFd, name.c_str(), 0777) != 0) return -1;
    return ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool OutputTree::writeFile(int folderFd, const std::string& name, std::span<const std::uint8_t> bytes) {
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const int cleanup = common::addCleanup(folderFd, name.c_str());
    std::size_t done = 0;
    int failure = 0;
    while (failure == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) failure = errno;
        else if (n == 0) failure = EIO;  // a regular file that takes nothing: no progress is possible
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) ::unlinkat(folderFd, name.c_str(), 0);
    common::dropCleanup(cleanup);
    errno = failure;
    return failure == 0;
}

}  // namespace gamefiles
