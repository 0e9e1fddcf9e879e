#include "gamefiles/output_tree.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/files.h"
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

namespace {

// A scriptsplit tree is two levels deep; an earlier result that someone filled deeper
// is removed down to this depth, and what lies below it stays.
constexpr int maxRemoveDepth = 16;

// The hidden folder that an interrupt removes whole: the interrupt clean-up removes only
// files and empty folders registered one by one, and a tree holds thousands of files.
// Worker processes inherit the handler; only the process that made the folder removes it.
std::atomic<int> interruptParentFd{-1};
char interruptName[256];
std::atomic<pid_t> interruptOwner{0};

void removeOnInterrupt(int) {
    const int parent = interruptParentFd.load();
    if (parent >= 0 && interruptOwner.load() == getpid()) OutputTree::removeTree(parent, interruptName);
}

bool removeTreeAt(int parentFd, const char* name, int depth) {
    // A worker may still add a file to a folder between its listing and its removal;
    // once the folder is gone no file can be created in it, so a few rounds end it.
    for (int round = 0; round < 100; ++round) {
        const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return true;
            // Not a folder (a link, a file): the entry itself goes.
            return unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
        }
        alignas(8) char buffer[4096];
        for (;;) {
            const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                struct Entry {
                    std::uint64_t inode;
                    std::int64_t next;
                    unsigned short length;
                    unsigned char type;
                    char name[1];
                };
                const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
                at += entry->length;
                const char* child = entry->name;
                if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0'))) continue;
                if (entry->type == DT_DIR || (entry->type == DT_UNKNOWN && unlinkat(fd, child, 0) != 0 && errno == EISDIR)) {
                    if (depth < maxRemoveDepth) removeTreeAt(fd, child, depth + 1);
                } else if (entry->type != DT_UNKNOWN) {
                    unlinkat(fd, child, 0);
                }
            }
        }
        close(fd);
        if (unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        if ((errno != ENOTEMPTY && errno != EEXIST) || depth >= maxRemoveDepth) return false;
    }
    return false;
}

// Whether `name` in `dirFd` is a folder (not a link to one).
bool isFolder(int dirFd, const char* name) {
    struct stat info {};
    return fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Whether the folder `fd` is empty; -1 and errno when it cannot be listed.
int isEmpty(int fd) {
    const int listFd = ::dup(fd);
    DIR* list = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (list == nullptr) {
        const int saved = errno;
        if (listFd >= 0) ::close(listFd);
        errno = saved;
        return -1;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") empty = false;
    }
    ::closedir(list);
    return empty ? 1 : 0;
}

// An earlier result: a folder holding the regular file scripts.tsv.
bool holdsEarlierRun(int parentFd, const std::string& folder) {
    const int fd = ::openat(parentFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool found = ::fstatat(fd, "scripts.tsv", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return found;
}

// The prefix of the hidden folders beside OUTDIR: ".BASE.scriptsplit-", the base cut
// short so that the name with its six letters fits in a file name of 255 bytes.
std::string hiddenPrefix(const std::string& base) {
    std::string prefix(1, '.');
    prefix.append(base, 0, 200);
    prefix += ".scriptsplit-";
    return prefix;
}

// The permissions a folder made by mkdir(OUTDIR, 0777) would have: the work folder is
// made private (0700) and opened up so as it becomes OUTDIR.
mode_t folderMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0777 & ~mask;
}

}  // namespace

bool OutputTree::removeTree(int parentFd, const char* name) { return removeTreeAt(parentFd, name, 0); }

OutputTree::~OutputTree() {
    discard();
    if (parentFd_ >= 0) ::close(parentFd_);
}

OutputTree::OpenResult OutputTree::open(const std::string& path, bool force) {
    // OUTDIR as a folder name and its own name in it; trailing slashes say nothing.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
    const std::string base = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (base.empty() || base == "." || base == ".." || base == "/") return OpenResult::NoName;

    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return OpenResult::Failed;
    bool replacing = false;
    struct stat info {};
    if (::fstatat(parentFd, base.c_str(), &info, 0) == 0) {
        // A link to a folder is taken as the folder it names, as before; it is replaced
        // by the tree, not written through.
        const int existing = ::openat(parentFd, base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int empty = existing < 0 ? -1 : isEmpty(existing);
        const int saved = errno;
        if (existing >= 0) ::close(existing);
        if (empty < 0) {
            ::close(parentFd);
            errno = saved;
            return OpenResult::Failed;
        }
        if (empty == 0) {
            const bool earlier = isFolder(parentFd, base.c_str()) && holdsEarlierRun(parentFd, base);
            if (!force || !earlier) {
                ::close(parentFd);
                return force ? OpenResult::NotEarlierRun : OpenResult::NotEmpty;
            }
            replacing = true;
        }
    } else if (errno != ENOENT) {
        const int saved = errno;
        ::close(parentFd);
        errno = saved;
        return OpenResult::Failed;
    }

    std::string workName;
    {
        // The folder is registered as it is made; the hook set up here, with the
        // interrupts held, removes what is made in it.
        const common::BlockInterrupts held;
        common::CreatedFolder folder;
        if (!common::createWorkFolder(parentFd, hiddenPrefix(base).c_str(), folder)) {
            const int saved = errno;
            ::close(parentFd);
            errno = saved;
            return OpenResult::Failed;
        }
        workName = folder.name;
        cleanup_ = folder.cleanup;
        std::snprintf(interruptName, sizeof interruptName, "%s", workName.c_str());
        interruptOwner.store(::getpid());
        interruptParentFd.store(parentFd);
        common::setInterruptHook(removeOnInterrupt);
    }
    parentFd_ = parentFd;
    base_ = base;
    workName_ = workName;
    replacing_ = replacing;
    fd_ = ::openat(parentFd, workName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        const int saved = errno;
        discard();
        errno = saved;
        return OpenResult::Failed;
    }
    return OpenResult::Opened;
}

OutputTree::CommitResult OutputTree::commit() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (::fchmodat(parentFd_, workName_.c_str(), folderMode(), 0) != 0) {
        const int saved = errno;
        discard();
        errno = saved;
        return CommitResult::Failed;
    }
    if (!replacing_) {
        if (::renameat(parentFd_, workName_.c_str(), parentFd_, base_.c_str()) == 0) {
            // In place: nothing of it is the interrupt's to remove any longer.
            const common::BlockInterrupts held;
            interruptParentFd.store(-1);
            common::dropCleanup(cleanup_);
            cleanup_ = -1;
            workName_.clear();
            return CommitResult::Done;
        }
        const int saved = errno;
        discard();
        errno = saved;
        return saved == ENOTEMPTY || saved == EEXIST || saved == ENOTDIR || saved == EISDIR ? CommitResult::OutdirTaken
                                                                                          : CommitResult::Failed;
    }
    // The earlier result and the new tree trade places in one step; the work name then
    // holds the earlier result, which the interrupt clean-up may remove as the run does.
    if (::renameat2(parentFd_, workName_.c_str(), parentFd_, base_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            const int saved = errno;
            discard();
            errno = saved;
            return CommitResult::Failed;
        }
        // No exchange on this file system: the earlier result steps aside first.
        char letters[7] = {};
        common::pickUniqueLetters(letters, 6);
        const std::string aside = hiddenPrefix(base_) + letters;
        if (::renameat(parentFd_, base_.c_str(), parentFd_, aside.c_str()) != 0) {
            const int saved = errno;
            discard();
            errno = saved;
            return CommitResult::Failed;
        }
        if (::renameat(parentFd_, workName_.c_str(), parentFd_, base_.c_str()) != 0) {
            const int saved = errno;
            ::renameat(parentFd_, aside.c_str(), parentFd_, base_.c_str());
            discard();
            errno = saved;
            return CommitResult::Failed;
        }
        ::renameat(parentFd_, aside.c_str(), parentFd_, workName_.c_str());
    }
    // What was exchanged must be what was checked: an OUTDIR that was swapped for some
    // other folder during the run is put back, not removed.
    if (!holdsEarlierRun(parentFd_, workName_)) {
        ::renameat2(parentFd_, workName_.c_str(), parentFd_, base_.c_str(), RENAME_EXCHANGE);
        discard();
        return CommitResult::OutdirTaken;
    }
    discard();  // the earlier result, now under the work name
    return CommitResult::Done;
}

void OutputTree::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (workName_.empty()) return;
    removeTree(parentFd_, workName_.c_str());
    const common::BlockInterrupts held;
    interruptParentFd.store(-1);
    common::dropCleanup(cleanup_);
    cleanup_ = -1;
    workName_.clear();
}

int OutputTree::makeFolder(int parentFd, const std::string& name) {
    if (::mkdirat(parentFd, name.c_str(), 0777) != 0) return -1;
    return ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool OutputTree::writeFile(int folderFd, const std::string& name, std::span<const std::uint8_t> bytes) {
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    int failure = common::writeAll(fd, bytes) ? 0 : errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) ::unlinkat(folderFd, name.c_str(), 0);
    errno = failure;
    return failure == 0;
}

}  // namespace gamefiles
