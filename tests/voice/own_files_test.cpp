#include "voice/own_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "voice_fixtures.h"

namespace {

using namespace voicetest;
namespace fs = std::filesystem;

const Bytes victim = testsupport::bytesOf("someone else's file");

// A voice file with one WAVE entry and one Creative Voice entry, so that every
// fixed name is used.
Bytes bothKindsFile() {
    // The WAVE entry reaches the encoder as tempfile.wav and the Creative Voice entry as
    // tempfile.raw. The offsets depend on the order of the entries, so both calls below must be
    // given the same one.
    const Bytes wav = wavEntry({1, -1}, 22050);
    const Bytes voc = vocEntry({.samples = {0x80}});
    const auto at = soundOffsets(3, {wav, voc});
    return singleVoiceFile({0, at[0], at[1]}, {wav, voc});
}

TEST(VoxpackOwnFiles, ALinkAtAFixedNameIsReplacedNeverWrittenThrough) {
    // A game folder unpacked from an archive may carry links at any name.
    const char* const names[] = {"tempfile.raw", "tempfile.wav", "tempfile.mp3",
                                 "voices.idx",   "voices.dat",   "voices.mp3"};
    StubEncoder stub;
    for (const char* name : names) {
        // With two jobs the encoders work in folders of their own, so the tempfile names in the
        // current folder are not used; the same results must hold either way.
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE(std::string(name) + ", -j " + jobs);
            auto dir = std::make_shared<testsupport::TempDir>();
            dir->write("voices.voc", bothKindsFile());
            dir->write("victim", victim);
            // The target is relative and is resolved from the link's own folder, so it is the
            // victim in this directory.
            fs::create_symlink("victim", *dir / name);
            testsupport::Run r = testsupport::runIn(dir, PROGRAM_PATH, {"-j", jobs, "voices.voc"}, stub.options());
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(dir->read("victim"), victim);
            // Looks at the name itself. If the new file were still a link, its content would have
            // gone to the victim.
            EXPECT_FALSE(fs::is_symlink(*dir / "voices.mp3"));
            // The first sound begins right after the index: three values of four bytes make 12.
            EXPECT_EQ(indexValues(*dir->read("voices.mp3"), 2), (std::vector<std::uint32_t>{0, 12}));
        }
    }
}

// The input must be recognised as the same file, not by its spelling: a symbolic link differs in
// path and a hard link is simply another name for the same data. In the first five rows the input
// is the real file and `other` is a name voxpack would use; in the last three the real file has
// voxpack's name and the input in sub leads to it.
TEST(VoxpackOwnFiles, AnInputThatIsAlsoOneOfTheProgramsFilesIsRefusedUntouched) {
    // Each row: the input as given, and how the folder reaches the real file.
    // Removing or creating the program's name would truncate or delete it.
    enum class Link { Symbolic, Hard };
    const struct {
        const char* why;
        const char* input;    // the path voxpack is given
        const char* real;     // where the file really is
        const char* other;    // a second name for it
        Link link;
        std::string out;
    } cases[] = {
        {"the index name is a link to the input", "speech.voc", "speech.voc", "speech.idx", Link::Symbolic,
         "Input file is also speech.idx: speech.voc\n"},
        {"the index name is a hard link of the input", "speech.voc", "speech.voc", "speech.idx", Link::Hard,
         "Input file is also speech.idx: speech.voc\n"},
        {"the data name", "speech.voc", "speech.voc", "speech.dat", Link::Hard,
         "Input file is also speech.dat: speech.voc\n"},
        {"the new file's name", "speech.voc", "speech.voc", "speech.mp3", Link::Symbolic,
         "Input file is also speech.mp3: speech.voc\n"},
        {"the lock file's name", "speech.voc", "speech.voc", "voxpack.lock", Link::Hard,
         "Input file is also voxpack.lock: speech.voc\n"},
        {"reached as sub/x.voc, really tempfile.raw", "sub/x.voc", "tempfile.raw", "sub/x.voc", Link::Symbolic,
         "Input file is also tempfile.raw: sub/x.voc\n"},
        {"a hard link of tempfile.wav", "sub/x.voc", "tempfile.wav", "sub/x.voc", Link::Hard,
         "Input file is also tempfile.wav: sub/x.voc\n"},
        {"a hard link of tempfile.mp3", "sub/x.voc", "tempfile.mp3", "sub/x.voc", Link::Hard,
         "Input file is also tempfile.mp3: sub/x.voc\n"},
    };
    const Bytes file = bothKindsFile();
    StubEncoder stub;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = std::make_shared<testsupport::TempDir>();
        fs::create_directory(*dir / "sub");
        dir->write(c.real, file);
        if (c.link == Link::Hard) {
            fs::create_hard_link(*dir / c.real, *dir / c.other);
        } else {
            // A relative target counts from the folder that holds the link: "speech.voc" for
            // speech.idx, but "../tempfile.raw" for sub/x.voc.
            fs::create_symlink(fs::relative(*dir / c.real, (*dir / c.other).parent_path()), *dir / c.other);
        }
        // Taken after the links are made, so that they count among the things that must still be
        // there.
        const std::vector<std::string> before = dir->files();
        testsupport::Run r = testsupport::runIn(dir, PROGRAM_PATH, {c.input}, stub.options());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
        // For a hard link this also covers the other name, as truncating either one would empty
        // both.
        EXPECT_EQ(dir->read(c.real), file);
        EXPECT_EQ(dir->files(), before);  // nothing made, nothing removed
        // The refusal has to come before the first encoder starts.
        EXPECT_TRUE(encoderRuns(r).empty());
    }
}

TEST(VoxpackOwnFiles, TwoRunsInOneFolderNeverBothGoAhead) {
    // Started together, one run takes the folder; the other stops at once and
    // touches none of its files, so the one that goes ahead makes its whole file.
    const Bytes file = bothKindsFile();
    StubEncoder stub(StubEncoder::Kind::WritesMarkerSlowly);
    // Which run gets the folder is up to the scheduler, so the race is played several times and
    // the checks accept either winner.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("a.voc", file);
        dir->write("b.voc", file);
        testsupport::Run first, second;
        // `second` is written by this thread alone and read after the join, so the two results
        // need no lock.
        std::thread other([&] { second = testsupport::runIn(dir, PROGRAM_PATH, {"b.voc"}, stub.options()); });
        first = testsupport::runIn(dir, PROGRAM_PATH, {"a.voc"}, stub.options());
        other.join();
        const std::string busy = "Folder in use by another voxpack run: voxpack.lock\n";
        for (const auto* r : {&first, &second}) {
            // The busy line must be the whole output of the refused run: it stops before it
            // reports any entry.
            EXPECT_TRUE(r->status == 0 || (r->status == 255 && r->out == busy)) << r->status << r->out;
        }
        // Made by a run alone in another folder. Both inputs hold the same bytes, so a winner that
        // was disturbed by the other run would differ from it.
        const Bytes expected = *runVoxpack({"a.voc"}, {{"a.voc", file}}, stub.options()).dir->read("a.mp3");
        EXPECT_EQ(dir->exists("a.mp3"), first.status == 0);
        EXPECT_EQ(dir->exists("b.mp3"), second.status == 0);
        // Exactly one run may succeed. Two that merely took turns would both end with 0 and fail
        // here.
        EXPECT_NE(first.status, second.status);  // the slow encoder keeps the first run going
        if (first.status == 0) {
            EXPECT_EQ(dir->read("a.mp3"), expected);
        }
        EXPECT_FALSE(dir->exists("voxpack.lock"));
    }
}

TEST(VoxpackOwnFiles, TwoRunsOnOneInputFromTwoFoldersNeverBothGoAhead) {
    // Each run has a folder of its own for the fixed names, but "%sidx",
    // "%sdat" and "%smp3" lie beside the shared input: the second run stops at
    // once there and touches none of them.
    const Bytes file = bothKindsFile();
    const Bytes older = testsupport::bytesOf("older new file");
    StubEncoder stub(StubEncoder::Kind::WritesMarkerSlowly);
    // What an undisturbed run makes of this input, to compare with the winner of each round.
    const Bytes expected = *runVoxpack({"sp.voc"}, {{"sp.voc", file}}, stub.options()).dir->read("sp.mp3");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto dir = std::make_shared<testsupport::TempDir>();
        for (const char* folder : {"data", "a", "b"}) fs::create_directory(*dir / folder);
        dir->write("data/sp.voc", file);
        dir->write("data/sp.mp3", older);
        // The shell gets the program as $0 and the folder as $1. With exec it is replaced by
        // voxpack, so the status and output that runIn collects are those of the program itself.
        // PROGRAM_PATH has to be absolute, since it is used after two changes of directory.
        const auto runFrom = [&](const char* folder) {
            return testsupport::runIn(dir, "/bin/sh", {"-c", "cd \"$1\" && exec \"$0\" ../data/sp.voc", PROGRAM_PATH, folder},
                                      stub.options());
        };
        testsupport::Run first, second;
        std::thread other([&] { second = runFrom("b"); });
        first = runFrom("a");
        other.join();
        // The lock is named by the path of the input as it was given, seen from the run's own
        // folder.
        const std::string busy = "Folder in use by another voxpack run: ../data/voxpack.lock\n";
        for (const auto* r : {&first, &second}) {
            EXPECT_TRUE(r->status == 0 || (r->status == 255 && r->out == busy)) << r->status << r->out;
        }
        EXPECT_NE(first.status, second.status);  // the slow encoder keeps one run going
        // Whichever run won, the older file must have been replaced by a whole new one.
        EXPECT_EQ(dir->read("data/sp.mp3"), expected);
        std::vector<std::string> left = dir->files();
        // The stub's log lies in a or b, depending on which run went ahead, so it is left out of
        // the comparison.
        std::erase_if(left, [](const std::string& name) { return name.ends_with("/lame-runs.txt"); });
        EXPECT_EQ(left, (std::vector<std::string>{"data/sp.mp3", "data/sp.voc"}));
    }
}

TEST(VoxpackOwnFiles, InterruptingARefusedRunLeavesTheRunningRunsLock) {
    // A refused run registers a lock for removal only once it holds it, so an
    // interrupt at any moment of its short life leaves the running run's lock
    // file, and a third run is still refused.
    StubEncoder sleeping(StubEncoder::Kind::Sleeps);
    auto dir = std::make_shared<testsupport::TempDir>();
    dir->write("sp.voc", bothKindsFile());
    const std::string folder = dir->path().string();
    // Output goes to files so that nobody has to drain pipes while the encoder sleeps, and the 40
    // rounds below leave no descriptors to close.
    const testsupport::GroupRun first =
        testsupport::startInOwnGroup(PROGRAM_PATH, {"sp.voc"}, folder, sleeping.options(), "first.out");
    // Waits up to 1000 times 10 ms, about 10 seconds, for the stub to report its start. By then
    // the first run is past taking its lock; without this wait a later run could get the folder
    // instead.
    for (int i = 0; i < 1000 && sleeping.started().empty(); ++i) usleep(10000);
    ASSERT_FALSE(sleeping.started().empty());
    // A fixed seed gives the same series of delays each time the test is run.
    std::mt19937 random(18);
    for (int round = 0; round < 40; ++round) {
        const testsupport::GroupRun refused =
            testsupport::startInOwnGroup(PROGRAM_PATH, {"sp.voc"}, folder, sleeping.options(), "refused.out");
        // From 0 to 3999 microseconds, so that the interrupt falls at different points between the
        // start of the run and its refusal.
        usleep(static_cast<useconds_t>(random() % 4000));
        kill(-refused.pid, SIGINT);  // as a terminal sends Ctrl-C
        int status = 0;
        // The status is not checked, because the run may have been refused before the signal came
        // or ended by it. It is reaped here so that the rounds leave no dead children behind.
        ASSERT_EQ(waitpid(refused.pid, &status, 0), refused.pid);
        ASSERT_TRUE(dir->exists("voxpack.lock")) << "round " << round;
    }
    // The file alone does not prove that the lock is held, so a third run has to be turned away by
    // it.
    const testsupport::Run third = testsupport::runIn(dir, PROGRAM_PATH, {"sp.voc"}, sleeping.options());
    EXPECT_EQ(third.status, 255);
    EXPECT_EQ(third.out, "Folder in use by another voxpack run: voxpack.lock\n");
    kill(-first.pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(first.pid, &status, 0), first.pid);
    // The run must end by the signal itself and not by an exit status, which is how a shell can
    // tell that a job was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    std::vector<std::string> left = dir->files();
    std::erase(left, "lame-runs.txt");
    // The interrupted run has removed its lock and its temporary files; the two .out files were
    // made by this test. The single refused.out was truncated and used again in each round.
    EXPECT_EQ(left, (std::vector<std::string>{"first.out", "refused.out", "sp.voc"}));
}

TEST(VoxpackOwnFiles, EachEncoderReadsOnlyItsOwnSoundEvenWhereAnEarlierOneWasLongerOrItsInputWasReplaced) {
    // The encoder's input files serve one sound after another: a shorter sound
    // must not carry the tail of a longer one, and a name that an encoder (or
    // anyone) replaced by a link in the meantime is made anew, not written
    // through. This stand-in encodes a sound as its input, byte for byte, and
    // after its second run leaves a link to a bystander's file at its input.
    const Bytes longVoc = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    const Bytes shortVoc = {0x7F, 0x81};
    const Bytes middleVoc = {0x01, 0x02, 0x03};
    const Bytes wav = wavEntry({5, -5}, 22050);
    // The order matters: six samples become 12 raw bytes, then two samples become 4, so a file
    // that was not cut would still end in 8 bytes of the first sound. The WAVE entry between the
    // last two raw sounds uses the other input name.
    const std::vector<Bytes> entries = {vocEntry({.samples = longVoc}), vocEntry({.samples = shortVoc}), wav,
                                        vocEntry({.samples = middleVoc})};
    const auto at = soundOffsets(5, entries);
    const Bytes file = singleVoiceFile({0, at[0], at[1], at[2], at[3]}, entries);
    // The raw input expected for 8-bit samples: each becomes two bytes, a 0 and the sample with
    // its top bit flipped. That is unsigned 8-bit turned into signed 16-bit with the low byte
    // first, so 0x7F, one below the middle, gives 00 FF and 0x81 gives 00 01.
    const auto raw = [](const Bytes& samples) {
        Bytes out;
        for (std::uint8_t s : samples) out.insert(out.end(), {0, static_cast<std::uint8_t>(s ^ 0x80)});
        return out;
    };
    const std::vector<Bytes> expected = {raw(longVoc), raw(shortVoc), wav, raw(middleVoc)};

    testsupport::TempDir bin;
    // The loop moves `output` into `input` at each word, so it ends with the last word as output
    // and the one before it as input. In a work folder the counting is done one level up, where
    // the encoders share it. mkdir fails if the name exists, so even parallel encoders get
    // different numbers, and exactly one of them is run 2 and swaps its input for a link to the
    // victim.
    bin.write("lame",
              "#!/bin/sh\n"
              "for word in \"$@\"; do input=$output; output=$word; done\n"
              "cat \"$input\" > \"$output\"\n"
              "case ${PWD##*/} in voxpack-*) up=../ ;; *) up= ;; esac\n"
              "n=1; while ! mkdir \"${up}run.$n\" 2>/dev/null; do n=$((n + 1)); done\n"
              "if [ $n = 2 ]; then rm \"$input\"; ln -s \"${up}victim\" \"$input\"; fi\n");
    fs::permissions(bin / "lame", fs::perms::owner_all);
    testsupport::RunOptions options;
    options.env = {{"PATH", bin.path().string() + ":/usr/bin:/bin"}};
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("voices.voc", file);
        dir->write("victim", victim);
        testsupport::Run r = testsupport::runIn(dir, PROGRAM_PATH, {"-j", jobs, "voices.voc"}, options);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(dir->read("victim"), victim);
        const Bytes made = *dir->read("voices.mp3");
        const std::vector<std::uint32_t> index = indexValues(made, 5);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE("entry " + std::to_string(k + 1));
            // A sound ends where the next begins, and the last one at the end of the file. Index
            // value 0 is not a sound, so entry k starts at value k + 1: for k = 0 the range runs
            // from index[1] to index[2], while for k = 3 there is no index[5] and the file size is
            // used.
            const std::uint32_t end = k + 2 < index.size() ? index[k + 2] : static_cast<std::uint32_t>(made.size());
            // Must stop the test, because the iterators below would run past the end of the data.
            ASSERT_LE(end, made.size());
            EXPECT_EQ(Bytes(made.begin() + index[k + 1], made.begin() + end), expected[k]);
        }
    }
}

// The three rows fail at the lock or at standard output. On Linux a write to /dev/full fails with
// "No space left on device", and ">&-" starts the program with descriptor 1 closed, which gives
// "Bad file descriptor". With no standard output to use, the reason has to appear on standard
// error.
TEST(VoxpackOwnFiles, ARunThatCannotGoOnSaysWhyAndLeavesOnlyWhatWasThere) {
    const Bytes file = bothKindsFile();
    const Bytes older = testsupport::bytesOf("older new file");
    const struct {
        const char* why;
        const char* command;  // run by sh with $0 the program
        void (*prepare)(const testsupport::TempDir& dir);
        std::string out;  // the last line on standard output
        std::string err;
    } cases[] = {
        {"a folder at the lock name", "exec \"$0\" sp.voc",
         [](const testsupport::TempDir& d) { fs::create_directory(d / "voxpack.lock"); },
         "Cannot lock folder: voxpack.lock: Is a directory\n", ""},
        {"standard output that takes nothing", "exec \"$0\" sp.voc > /dev/full", [](const testsupport::TempDir&) {},
         "", "voxpack: cannot write standard output: No space left on device\n"},
        {"standard output closed", "exec \"$0\" sp.voc >&-", [](const testsupport::TempDir&) {}, "",
         "voxpack: cannot write standard output: Bad file descriptor\n"},
    };
    StubEncoder stub;
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.why) + ", -j " + jobs);
            auto dir = std::make_shared<testsupport::TempDir>();
            dir->write("sp.voc", file);
            dir->write("sp.mp3", older);
            c.prepare(*dir);
            // Puts the job count in front of the row's own words. The four characters "$0" with
            // their quotes become "$@", so for one job the first row turns into: set -- "$0" -j 1;
            // exec "$@" sp.voc, which runs the program with -j 1 sp.voc. The redirections at the
            // end of a row stay as they are.
            const std::string command = std::string("set -- \"$0\" -j ") + jobs + "; " +
                                        std::string(c.command).replace(std::string(c.command).find("\"$0\""), 4, "\"$@\"");
            testsupport::Run r = testsupport::runIn(dir, "/bin/sh", {"-c", command, PROGRAM_PATH}, stub.options());
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(dir->read("sp.mp3"), older);
            std::vector<std::string> left = dir->files();
            std::erase(left, "lame-runs.txt");
            EXPECT_EQ(left, (std::vector<std::string>{"sp.mp3", "sp.voc"}));
        }
    }
}

TEST(FolderLock, IsHeldByOneAtATimeAndItsFileGoesWithIt) {
    testsupport::TempDir dir;
    const std::string name = (dir / voice::lockName).string();
    int first = -1, second = -1;
    EXPECT_EQ(voice::takeLock(name.c_str(), first), voice::LockResult::Taken);
    // The lock must keep out a second taker even within one process, so it cannot be of a kind
    // that a process shares with itself.
    EXPECT_EQ(voice::takeLock(name.c_str(), second), voice::LockResult::Busy);  // a second open file of it
    // A refused caller gets no descriptor, and so has nothing to release.
    EXPECT_EQ(second, -1);
    voice::releaseLock(name.c_str(), first);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(voice::takeLock(name.c_str(), second), voice::LockResult::Taken);
    voice::releaseLock(name.c_str(), second);
}

TEST(FolderLock, WhatIsPlantedAtItsNameIsReplacedNeverFollowedAndAFolderRefused) {
    const struct {
        const char* what;
        void (*plant)(const fs::path& at);
        voice::LockResult expected;
    } cases[] = {
        {"a link to a file that is not there", [](const fs::path& at) { fs::create_symlink("victim", at); },
         voice::LockResult::Taken},
        {"a link to a file", [](const fs::path& at) {
             testsupport::writeFile(at.parent_path() / "victim", testsupport::bytesOf("keep"));
             fs::create_symlink("victim", at);
         }, voice::LockResult::Taken},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, voice::LockResult::Taken},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, voice::LockResult::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path at = dir / voice::lockName;
        c.plant(at);
        int fd = -1;
        // Cleared first, so that the EISDIR checked below can only have been set after this point.
        errno = 0;
        EXPECT_EQ(voice::takeLock(at.c_str(), fd), c.expected);
        if (c.expected == voice::LockResult::Taken) {
            // symlink_status describes the name itself. A plain status would follow a link and
            // report a regular file although the link was still there.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
            voice::releaseLock(at.c_str(), fd);
            // Asked the same way, because a link whose target is missing would count as absent if
            // it were followed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
        } else {
            EXPECT_EQ(errno, EISDIR);
            EXPECT_TRUE(fs::is_directory(at));
        }
        // This also covers the row whose link leads nowhere: had the lock been created through the
        // link, a victim would now exist without the expected text.
        if (fs::exists(dir / "victim")) {
            EXPECT_EQ(dir.read("victim"), testsupport::bytesOf("keep"));
        }
    }
}

}  // namespace
