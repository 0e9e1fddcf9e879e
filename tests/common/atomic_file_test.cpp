// common::AtomicFile: a file appears under its name only at commit, whole, and a
// failed, discarded or interrupted one leaves the name and the folder as they were.
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/interrupt.h"
#include "support/files.h"

namespace {

using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::TempDir;

// The folder's entries, hidden ones included, as sorted names relative to it.
std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

bool isHiddenTemporary(const std::string& name) {
    return name.size() == 12 && name.rfind(".~", 0) == 0;
}

// An open folder, closed when it goes.
struct Folder {
    explicit Folder(const std::filesystem::path& path) : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY)) {}
    ~Folder() {
        if (fd >= 0) close(fd);
    }
    int fd;
};

// Runs `body` in a child process and gives its wait status.
int inChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Runs the rest of a test as on a file system without unnamed files, until it goes.
struct WithoutUnnamedFiles {
    explicit WithoutUnnamedFiles(bool on) : on_(on) { common::AtomicFile::allowUnnamedFiles(!on); }
    ~WithoutUnnamedFiles() { common::AtomicFile::allowUnnamedFiles(true); }
    bool on_;
};

TEST(AtomicFile, ReplacesAnExistingFileOnlyAtCommit) {
    // The data is in an unnamed file, over an older file too: nothing shows in the
    // folder until commit, so no other process can open, change or cut the file
    // being written. Only without unnamed files does a short hidden temporary stand
    // beside the name.
    for (bool fallback : {false, true}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(existing ? "over an existing file" : "no file at the name") +
                         (fallback ? ", no unnamed files" : ""));
            const WithoutUnnamedFiles mode(fallback);
            TempDir dir;
            if (existing) dir.write("t", "old content");
            const Folder folder(dir.path());
            common::AtomicFile file;
            ASSERT_TRUE(file.open(folder.fd, "t"));
            ASSERT_TRUE(file.write(bytesOf("new ")));
            ASSERT_TRUE(file.write(bytesOf("content")));

            std::vector<std::string> during = entries(dir.path());
            if (existing) {
                ASSERT_FALSE(during.empty());
                EXPECT_EQ(during.back(), "t");
                during.pop_back();
                EXPECT_EQ(dir.read("t"), bytesOf("old content"));
            }
            if (fallback) {
                ASSERT_EQ(during.size(), 1u);
                EXPECT_TRUE(isHiddenTemporary(during[0])) << during[0];
            } else {
                EXPECT_EQ(during, std::vector<std::string>{});
            }

            ASSERT_TRUE(file.commit());
            EXPECT_EQ(dir.read("t"), bytesOf("new content"));
            EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"t"});
            struct stat st {};
            ASSERT_EQ(stat((dir / "t").c_str(), &st), 0);
            const mode_t mask = umask(0);
            umask(mask);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        }
    }
}

TEST(AtomicFile, FileThatAppearsBeforeTheCommitIsReplaced) {
    // Nothing stood at the name at open, so the data went to an unnamed file; another
    // file took the name meanwhile. The commit still replaces it whole.
    TempDir dir;
    common::AtomicFile file;
    ASSERT_TRUE(file.open(AT_FDCWD, (dir / "t").c_str()));
    ASSERT_TRUE(file.write(bytesOf("ours")));
    dir.write("t", "someone else's, and longer");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(dir.read("t"), bytesOf("ours"));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"t"});
}

TEST(AtomicFile, CommitIfFreeNeverReplacesWhatStandsAtTheName) {
    // openUnnamed does not look at the name; commitIfFree must then refuse a taken
    // name (EEXIST, file still open) so the caller can look before it replaces, and a
    // link at the name must not be followed. A free name gets the data at once.
    const struct {
        const char* why;
        bool existing;
        bool link;
    } cases[] = {
        {"free name", false, false},
        {"a file stands there", true, false},
        {"a symbolic link stands there", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        dir.write("victim", "victim's");
        if (c.existing) dir.write("t", "old");
        if (c.link) {
            ASSERT_EQ(symlink("victim", (dir / "t").c_str()), 0);
        }
        const Folder folder(dir.path());
        common::AtomicFile file;
        ASSERT_TRUE(file.openUnnamed(folder.fd, "t"));
        ASSERT_TRUE(file.write(bytesOf("new")));
        if (!c.existing && !c.link) {
            ASSERT_TRUE(file.commitIfFree());
            EXPECT_EQ(dir.read("t"), bytesOf("new"));
        } else {
            ASSERT_FALSE(file.commitIfFree());
            EXPECT_EQ(errno, EEXIST);
            EXPECT_EQ(dir.read("victim"), bytesOf("victim's"));
            if (c.existing) {
                EXPECT_EQ(dir.read("t"), bytesOf("old"));
            }
            // Still open: the caller may now replace it.
            ASSERT_TRUE(file.commit());
            EXPECT_EQ(dir.read("t"), bytesOf("new"));
            EXPECT_EQ(dir.read("victim"), bytesOf("victim's"));
        }
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"t", "victim"}));
    }
}

TEST(AtomicFile, WhatIsNotCommittedLeavesNothing) {
    // Each way of not getting to a commit, with and without an older file: the older
    // file keeps its bytes and nothing else is left in the folder.
    const struct {
        const char* why;
        std::function<void(std::optional<common::AtomicFile>&)> end;
    } cases[] = {
        {"discard", [](std::optional<common::AtomicFile>& f) { f->discard(); }},
        {"destruction", [](std::optional<common::AtomicFile>& f) { f.reset(); f.emplace(); }},
        {"discard, then discard again", [](std::optional<common::AtomicFile>& f) { f->discard(); f->discard(); }},
        {"open again", [](std::optional<common::AtomicFile>& f) {
             // A second open drops the first file; the second one is then discarded.
             f->open(AT_FDCWD, "/nonexistent-folder/x");
         }},
    };
    for (const auto& c : cases) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (existing ? ", over an existing file" : ""));
            TempDir dir;
            if (existing) dir.write("t", "old");
            std::optional<common::AtomicFile> holder(std::in_place);
            common::AtomicFile& first = *holder;
            ASSERT_TRUE(first.open(AT_FDCWD, (dir / "t").c_str()));
            ASSERT_TRUE(first.write(bytesOf("never seen")));
            c.end(holder);
            common::AtomicFile& file = *holder;
            EXPECT_EQ(dir.exists("t"), existing);
            if (existing) {
                EXPECT_EQ(dir.read("t"), bytesOf("old"));
            }
            EXPECT_EQ(entries(dir.path()), existing ? std::vector<std::string>{"t"} : std::vector<std::string>{});
            EXPECT_FALSE(file.write(bytesOf("x")));  // nothing open any more
            EXPECT_FALSE(file.commit());
        }
    }
}

TEST(AtomicFile, FailedCommitLeavesTheNameAsItWas) {
    // A folder at the name cannot be replaced by a file: the commit fails, the folder
    // and what it holds stay, and the temporary is gone.
    TempDir dir;
    std::filesystem::create_directory(dir / "t");
    dir.write("t/keep", "kept");
    common::AtomicFile file;
    ASSERT_TRUE(file.open(AT_FDCWD, (dir / "t").c_str()));
    ASSERT_TRUE(file.write(bytesOf("data")));
    errno = 0;
    EXPECT_FALSE(file.commit());
    EXPECT_NE(errno, 0);
    EXPECT_EQ(dir.read("t/keep"), bytesOf("kept"));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"t", "t/keep"}));
}

TEST(AtomicFile, SymbolicLinkAtTheNameIsReplacedNotWrittenThrough) {
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        TempDir dir;
        if (!dangling) dir.write("target", "target's bytes");
        std::filesystem::create_symlink("target", dir / "t");
        common::AtomicFile file;
        ASSERT_TRUE(file.open(AT_FDCWD, (dir / "t").c_str()));
        ASSERT_TRUE(file.write(bytesOf("new")));
        ASSERT_TRUE(file.commit());
        EXPECT_FALSE(std::filesystem::is_symlink(dir / "t"));
        EXPECT_EQ(dir.read("t"), bytesOf("new"));
        EXPECT_EQ(dir.exists("target"), !dangling);
        if (!dangling) {
            EXPECT_EQ(dir.read("target"), bytesOf("target's bytes"));
        }
    }
}

TEST(AtomicFile, NamesAndFolders) {
    // Long last components (the temporary's own name is short whatever the target's),
    // a folder part given relative to an open folder or as an absolute path, each
    // with and without an older file.
    const struct {
        const char* why;
        std::string name;
        int error;  // 0 when it works
    } cases[] = {
        {"251 bytes", std::string(251, 'a'), 0},
        {"255 bytes, the most a folder entry holds", std::string(255, 'b'), 0},
        {"256 bytes", std::string(256, 'c'), ENAMETOOLONG},
        {"in a folder", "sub/x", 0},
        {"a long name in a folder", "sub/" + std::string(255, 'd'), 0},
        {"in a missing folder", "missing/x", ENOENT},
    };
    for (const auto& c : cases) {
        for (bool existing : {false, true}) {
            for (bool absolute : {false, true}) {
                SCOPED_TRACE(std::string(c.why) + (existing ? ", over an existing file" : "") +
                             (absolute ? ", absolute path" : ", relative to an open folder"));
                if (existing && c.error != 0) continue;
                TempDir dir;
                std::filesystem::create_directory(dir / "sub");
                if (existing) testsupport::writeFile(dir / c.name, bytesOf("old"));
                const Folder folder(dir.path());
                const std::string name = absolute ? (dir / c.name).string() : c.name;
                common::AtomicFile file;
                errno = 0;
                const bool opened = file.open(absolute ? AT_FDCWD : folder.fd, name.c_str());
                if (c.error != 0) {
                    EXPECT_FALSE(opened);
                    EXPECT_EQ(errno, c.error);
                    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"sub"});
                    continue;
                }
                ASSERT_TRUE(opened) << std::strerror(errno);
                ASSERT_TRUE(file.write(bytesOf("data")));
                ASSERT_TRUE(file.commit()) << std::strerror(errno);
                EXPECT_EQ(testsupport::readFile(dir / c.name), bytesOf("data"));
                std::vector<std::string> expected = {"sub", c.name};
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(entries(dir.path()), expected);
            }
        }
    }
}

TEST(AtomicFile, DescriptorCanBeSizedAndMapped) {
    // The file is open for reading too, as a shared mapping of it needs.
    TempDir dir;
    common::AtomicFile file;
    ASSERT_TRUE(file.open(AT_FDCWD, (dir / "t").c_str()));
    ASSERT_EQ(ftruncate(file.fd(), 4), 0);
    Bytes back(4);
    EXPECT_EQ(pread(file.fd(), back.data(), 4, 0), 4);
    ASSERT_EQ(pwrite(file.fd(), "abcd", 4, 0), 4);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(dir.read("t"), bytesOf("abcd"));
}

TEST(AtomicFile, InterruptRemovesTheTemporaryAndEndsByTheSignal) {
    // A child process writes a file and is interrupted before its commit: it must end
    // by the signal, with the older file as it was and no temporary beside it.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (int variant = 0; variant < 3; ++variant) {
            const bool existing = variant != 0;
            const bool fallback = variant == 2;
            SCOPED_TRACE(std::string(strsignal(signal)) + (existing ? ", over an existing file" : "") +
                         (fallback ? ", no unnamed files" : ""));
            const WithoutUnnamedFiles mode(fallback);
            TempDir dir;
            if (existing) dir.write("t", "old");
            const std::string path = (dir / "t").string();
            const int status = inChild([&] {
                common::installInterruptCleanup();
                common::AtomicFile file;
                if (!file.open(AT_FDCWD, path.c_str()) || !file.write(bytesOf("half"))) _exit(2);
                // Only without unnamed files does a temporary show beside the name.
                if (entries(dir.path()).size() != (existing ? 1u : 0u) + (fallback ? 1u : 0u)) _exit(3);
                raise(signal);
                _exit(4);
            });
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
            EXPECT_EQ(entries(dir.path()), existing ? std::vector<std::string>{"t"} : std::vector<std::string>{});
            if (existing) {
                EXPECT_EQ(dir.read("t"), bytesOf("old"));
            }
        }
    }
}

}  // namespace
