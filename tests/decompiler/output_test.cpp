// The run's output: what it gathers reaches the sink whole and in order, however the
// pieces fall against the end of its buffer, and a sink that fails says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "decompiler/output.h"
#include "support/files.h"

namespace retrace6test {
namespace {

using decompiler::Output;
using decompiler::Sink;

// The text of piece `n`: `length` copies of one letter, so a piece out of place shows.
std::string piece(int n, std::size_t length) { return std::string(length, static_cast<char>('a' + n % 26)); }

// Everything in the file at `path`.
std::string fileText(const std::filesystem::path& path) {
    const auto bytes = testsupport::readFile(path);
    return bytes ? testsupport::textOf(*bytes) : "(no file)";
}

TEST(Output, PiecesArriveWholeAndInOrderAcrossTheBufferEnd) {
    const std::size_t c = Output::capacity;
    const struct {
        const char* why;
        std::size_t first;  // written before, to bring the buffer near its end
        std::size_t length;
    } cases[] = {
        {"fits exactly", c - 10, 10},
        {"one byte too many", c - 10, 11},
        {"a printed text cut short by the room left", c - 100, 300},
        {"a text as long as the buffer", 5, c},
        {"a text longer than the buffer", 5, c + 7},
        {"into an empty buffer", 0, 1},
    };
    testsupport::TempDir dir;
    for (const auto& row : cases) {
        for (int how = 0; how < 3; ++how) {  // write, print, reserve and commit
            for (const bool toFile : {false, true}) {
                SCOPED_TRACE(std::string(row.why) + (how == 0 ? ", write" : how == 1 ? ", print" : ", reserve") +
                             (toFile ? ", to a descriptor" : ", to memory"));
                if (how == 2 && row.length > c) continue;  // reserve takes at most the capacity
                std::string text;
                const int fd = toFile ? ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
                ASSERT_TRUE(!toFile || fd >= 0);
                auto output = std::make_unique<Output>();
                output->attach(toFile ? Sink::descriptor(fd) : Sink::memory(text));
                const std::string before = piece(0, row.first), middle = piece(1, row.length), after = piece(2, 3);
                output->write(before);
                if (how == 0) {
                    output->write(middle);
                } else if (how == 1) {
                    output->print("%s", middle.c_str());
                } else {
                    std::memcpy(output->reserve(middle.size()), middle.data(), middle.size());
                    output->commit(middle.size());
                }
                output->print("%s", after.c_str());
                output->flush();
                EXPECT_EQ(output->writeError(), 0);
                if (toFile) {
                    ::close(fd);
                    text = fileText(dir / "out");
                }
                EXPECT_TRUE(text == before + middle + after) << "the pieces came out of order or cut";
            }
        }
    }
}

TEST(Output, TheSinkGetsNothingUntilAFlushOrAFullBuffer) {
    std::string text;
    auto output = std::make_unique<Output>();
    output->attach(Sink::memory(text));
    output->write("gathered ");
    output->print("%d", 1);
    EXPECT_EQ(text, "") << "every line handed over on its own: a write(2) for each";
    output->flush();
    EXPECT_EQ(text, "gathered 1");
    output->flush();  // nothing new: nothing handed over twice
    EXPECT_EQ(text, "gathered 1");
}

TEST(Output, NothingIsKeptWithoutASink) {
    for (const Sink sink : {Sink::discard(), Sink::descriptor(-1)}) {
        auto output = std::make_unique<Output>();
        output->attach(sink);
        output->write(piece(0, Output::capacity + 1));  // past the buffer: handed over at once
        output->write("lost");
        output->flush();
        EXPECT_EQ(output->writeError(), 0);
    }
}

// A caller that decodes many scripts into files of its own must be able to tell a text
// that never reached its file, and why.
TEST(Output, AFailedWriteIsKeptWithItsCauseAndStopsTheWriting) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    auto output = std::make_unique<Output>();
    output->attach(Sink::descriptor(full));
    output->write("first");
    output->flush();
    EXPECT_EQ(output->writeError(), ENOSPC);
    ::close(full);

    // A second failure (the descriptor is closed now) does not replace the first cause.
    output->write("second");
    output->flush();
    EXPECT_EQ(output->writeError(), ENOSPC);
}

}  // namespace
}  // namespace retrace6test
