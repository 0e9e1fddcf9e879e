#include "gamefiles/decode_pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/child.h"
#include "common/files.h"
#include "common/interrupt.h"
#include "decompiler/decompile.h"

namespace gamefiles {
namespace {

using State = Outcome::State;

// Only the first maxScriptBytes of a script are decoded: a decrypted copy of that head,
// and a second buffer for decrypting the rest of a longer block on its way to the .scr,
// are all the memory a share needs whatever the size of the blocks.
constexpr std::size_t chunkBytes = decompiler::maxScriptBytes;
std::uint8_t headBuffer[chunkBytes];
std::uint8_t restBuffer[chunkBytes];

Bytes decrypt(Bytes from, std::uint8_t key, std::uint8_t* into) {
    for (std::size_t i = 0; i < from.size(); ++i) into[i] = static_cast<std::uint8_t>(from[i] ^ key);
    return {into, from.size()};
}

Outcome outcomeOf(State state, int status, int error) {
    Outcome outcome;
    outcome.state = state;
    outcome.status = status;
    outcome.error = error;
    return outcome;
}

// Ends a file made by createExclusive: kept when `failure` is 0, else removed. The
// failure, or the close's, is left in errno; true when the file is kept.
bool endFile(int dirFd, const char* name, const common::CreatedFile& file, int failure) {
    if (::close(file.fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) ::unlinkat(dirFd, name, 0);
    common::dropCleanup(file.cleanup);
    errno = failure;
    return failure == 0;
}

// Writes and decodes the scripts of one share, keeping the folder of the last one open:
// the scripts of a share come in file order, room by room.
class ShareWriter {
public:
    ShareWriter(int treeFd, const decompiler::DecoderOptions& options, ScriptExtras* extras)
        : treeFd_(treeFd), options_(options), extras_(extras) {}
    ~ShareWriter() {
        if (folderFd_ >= 0) ::close(folderFd_);
    }
    ShareWriter(const ShareWriter&) = delete;
    ShareWriter& operator=(const ShareWriter&) = delete;

    Outcome write(std::size_t index, const Pending& p);

private:
    int folder(const std::string& name);
    bool writeScr(int dirFd, const char* name, const Pending& p, Bytes head);
    Outcome writeTxt(std::size_t index, int dirFd, const char* name, Bytes head);

    int treeFd_;
    const decompiler::DecoderOptions& options_;
    ScriptExtras* extras_;
    std::string text_;  // with extras: the decoded text, kept from script to script
    std::vector<std::int32_t> started_;  // with extras: the numbers its calls start
    std::string folderName_;
    int folderFd_ = -1;
    std::string fileName_;
};

int ShareWriter::folder(const std::string& name) {
    if (folderFd_ >= 0 && name == folderName_) return folderFd_;
    if (folderFd_ >= 0) ::close(folderFd_);
    // The folder this run made; a link put in its place is not followed.
    folderFd_ = ::openat(treeFd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    folderName_ = name;
    return folderFd_;
}

bool ShareWriter::writeScr(int dirFd, const char* name, const Pending& p, Bytes head) {
    common::CreatedFile file;
    if (!common::createExclusive(dirFd, name, file)) return false;
    bool ok = common::writeAll(file.fd, head);
    for (std::size_t at = head.size(); ok && at < p.block.size(); at += chunkBytes) {
        const Bytes chunk = p.block.subspan(at, std::min(chunkBytes, p.block.size() - at));
        ok = common::writeAll(file.fd, p.key == 0 ? chunk : decrypt(chunk, p.key, restBuffer));
    }
    return endFile(dirFd, name, file, ok ? 0 : errno);
}

Outcome ShareWriter::writeTxt(std::size_t index, int dirFd, const char* name, Bytes head) {
    common::CreatedFile file;
    if (!common::createExclusive(dirFd, name, file)) return outcomeOf(State::CannotWriteTxt, 0, errno);
    if (extras_ == nullptr) {
        const decompiler::RunResult result = decompiler::decompileScript(head, options_, decompiler::Sink::descriptor(file.fd));
        if (!endFile(dirFd, name, file, result.writeError)) return outcomeOf(State::CannotWriteTxt, 0, errno);
        return outcomeOf(State::Written, result.status, 0);
    }
    text_.clear();
    const decompiler::RunResult result =
        decompiler::decompileScript(head, options_, decompiler::Sink::memory(text_), &started_);
    const bool written = common::writeAll(file.fd, {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()});
    if (!endFile(dirFd, name, file, written ? 0 : errno)) return outcomeOf(State::CannotWriteTxt, 0, errno);
    PictureNote picture;
    const char* failedExtension = "";
    if (!extras_->write(index, dirFd, head, text_, result.status, started_, picture, failedExtension)) {
        Outcome failed = outcomeOf(State::CannotWriteExtra, 0, errno);
        std::strncpy(failed.failedExtension, failedExtension, sizeof failed.failedExtension - 1);
        return failed;
    }
    Outcome done = outcomeOf(State::Written, result.status, 0);
    done.picture = picture;
    return done;
}

Outcome ShareWriter::write(std::size_t index, const Pending& p) {
    const int dirFd = folder(p.folder);
    if (dirFd < 0) return outcomeOf(State::CannotWriteScr, 0, errno);
    const Bytes rawHead = p.block.first(std::min(chunkBytes, p.block.size()));
    const Bytes head = p.key == 0 ? rawHead : decrypt(rawHead, p.key, headBuffer);
    fileName_ = p.name;
    fileName_ += ".scr";
    if (!writeScr(dirFd, fileName_.c_str(), p, head)) return outcomeOf(State::CannotWriteScr, 0, errno);
    fileName_.replace(fileName_.size() - 3, 3, "txt");
    return writeTxt(index, dirFd, fileName_.c_str(), head);
}

// Writes one share of the scripts (every step-th from first) that are not done yet,
// recording how each ended, up to the first that cannot be written. Runs in a worker
// process, or in the main one.
void writeShare(std::span<const Pending> pending, Outcome* outcomes, int treeFd,
                const decompiler::DecoderOptions& options, ScriptExtras* extras, std::size_t first, std::size_t step) {
    ShareWriter writer(treeFd, options, extras);
    for (std::size_t i = first; i < pending.size(); i += step) {
        if (outcomes[i].state != State::NotDone) continue;
        const Outcome outcome = writer.write(i, pending[i]);
        outcomes[i].status = outcome.status;
        outcomes[i].error = outcome.error;
        outcomes[i].picture = outcome.picture;
        std::memcpy(outcomes[i].failedExtension, outcome.failedExtension, sizeof outcome.failedExtension);
        // The state last: a worker killed between these stores leaves the script NotDone.
        std::atomic_signal_fence(std::memory_order_release);
        outcomes[i].state = outcome.state;
        if (outcome.state != State::Written) break;
    }
}

// Removes what a worker that died may have left of the scripts of its share it did not
// finish: a whole .scr, a cut .txt, or a file it had just created.
void removeUnfinished(std::span<const Pending> pending, const Outcome* outcomes, int treeFd, const ScriptExtras* extras,
                      std::size_t first, std::size_t step) {
    std::string name;
    auto remove = [&](const Pending& p, const char* extension) {
        name = p.folder + "/" + p.name + extension;
        ::unlinkat(treeFd, name.c_str(), 0);
    };
    for (std::size_t i = first; i < pending.size(); i += step) {
        if (outcomes[i].state != State::NotDone) continue;
        for (const char* extension : {".scr", ".txt"}) remove(pending[i], extension);
        if (extras != nullptr) {
            for (const char* extension : extras->extensions()) remove(pending[i], extension);
        }
    }
}

std::size_t workerCount(std::size_t scripts) {
    // A worker for fewer than 64 scripts would cost more to start than it saves.
    return std::min<std::size_t>({common::processorCount(), 16, (scripts + 63) / 64});
}

}  // namespace

std::vector<Outcome> decodeAll(std::span<const Pending> pending, int treeFd, const decompiler::DecoderOptions& options,
                               ScriptExtras* extras) {
    const std::size_t count = pending.size();
    std::vector<Outcome> results(count);
    if (count == 0) return results;
    const std::size_t workers = workerCount(count);

    // The outcomes, in memory the workers share with this process.
    const std::size_t bytes = count * sizeof(Outcome);
    void* shared = workers > 1 ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)
                               : MAP_FAILED;
    if (shared == MAP_FAILED) {
        writeShare(pending, results.data(), treeFd, options, extras, 0, 1);
        return results;
    }
    auto* outcomes = static_cast<Outcome*>(shared);  // zero pages: every state NotDone

    std::vector<bool> redo(workers, true);  // a share whose worker did not finish it
    std::vector<common::ChildProcess> children(workers);
    for (std::size_t k = 0; k < workers; ++k) {
        const pid_t pid = common::forkChild(children[k]);
        if (pid == 0) {
            writeShare(pending, outcomes, treeFd, options, extras, k, workers);
            ::_exit(0);
        }
        if (pid < 0) break;  // this share and the ones after it are done below
    }
    for (std::size_t k = 0; k < workers; ++k) {
        int waitStatus = 0;
        if (children[k].pid > 0 && common::waitChild(children[k], waitStatus)) {
            redo[k] = !(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);
        }
    }
    // Shares whose worker could not be started or died are finished here, as the worker
    // would have: what it left of its unfinished scripts goes first.
    for (std::size_t k = 0; k < workers; ++k) {
        if (!redo[k]) continue;
        removeUnfinished(pending, outcomes, treeFd, extras, k, workers);
        writeShare(pending, outcomes, treeFd, options, extras, k, workers);
    }
    std::copy(outcomes, outcomes + count, results.begin());
    ::munmap(shared, bytes);
    return results;
}

}  // namespace gamefiles
