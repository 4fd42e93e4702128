/*
 * Copies a clip's movie to a file the user chose, by way of a hidden sibling file. exportMovie
 * first refuses a destination that is the movie or any kept file, then opens the source and checks
 * that it is a regular file. createTemporary makes a new exclusive file in the destination's
 * folder, copyAll streams the bytes into it, and fsync, close and rename finish the export. Any
 * failure removes the temporary file and throws an ExportError holding one sentence.
 * exportMovieAsync runs this on its own thread and posts the outcome to the main queue.
 */
#include "Velmora/core/clips/ClipExporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "Velmora/runtime/MainQueue.h"
#include "platform/UniqueFd.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// How many leading characters of the clip id go into the proposed file name.
constexpr int kIdCharacters = 8;

[[noreturn]] void fail(const std::string& sentence) {
    throw ClipExporter::ExportError(sentence);
}

std::string reason(int error) {
    return std::strerror(error);
}

// The same file: both exist and are one inode, or both name the same place.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // equivalent reports an error when either path does not exist; comparing the weakly canonical
    // forms still catches two spellings of one place, such as "a/./b" and "a/b".
    if (fs::equivalent(a, b, ec) && !ec) {
        return true;
    }
    const fs::path left = fs::weakly_canonical(a, ec);
    if (ec) {
        return false;
    }
    const fs::path right = fs::weakly_canonical(b, ec);
    return !ec && left == right;
}

// A new file beside destination, named "." + its name + "." + six random characters, created
// with the usual mode (0666 less the umask), like any file the user saves.
std::pair<platform::UniqueFd, fs::path> createTemporary(const fs::path& destination) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    const fs::path folder =
        destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    // O_EXCL turns a name collision into EEXIST, which is retried with fresh characters, and
    // O_NOFOLLOW refuses a symlink already lying under the name. Any other error fails at once;
    // sixteen collisions in a row fail with EEXIST's text.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = "." + destination.filename().string() + ".";
        for (int i = 0; i < 6; ++i) {
            // pick draws an index from 0 to 61, so each name is one of 62^6.
            name += kAlphabet[pick(device)];
        }
        const fs::path temporary = folder / name;
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            return {platform::UniqueFd(fd), temporary};
        }
        if (errno != EEXIST) {
            fail("Could not write in " + folder.filename().string() + ": " + reason(errno) + ".");
        }
    }
    fail("Could not write in " + folder.filename().string() + ": " + reason(EEXIST) + ".");
}

// Copies every byte of from into to; the errno of the failed step, or 0.
int copyAll(int from, int to) {
    // A 64 KiB buffer, on the stack, for each chunk.
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // write may take only part of the chunk; the loop resumes from the unwritten offset, and
        // EINTR repeats the same write.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer.data() + written, got - written);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            written += put;
        }
    }
}

}  // namespace

std::string ClipExporter::proposedFileName(std::string_view clipId) {
    const QString id = QString::fromUtf8(clipId.data(), static_cast<qsizetype>(clipId.size()));
    // An id such as "3F2A9C1B-0D4E-…" gives "Velmora-3F2A9C1B.mov".
    return "Velmora-" + id.left(kIdCharacters).toStdString() + ".mov";
}

void ClipExporter::exportMovie(const fs::path& movie, const fs::path& destination,
                               const std::vector<fs::path>& keep) {
    // These checks run before anything is opened or created, so a refused export touches no file.
    if (sameFile(movie, destination)) {
        fail("A clip cannot be exported over its own movie.");
    }
    for (const fs::path& each : keep) {
        if (sameFile(each, destination)) {
            fail("A clip cannot be exported over its own files.");
        }
    }
    const platform::UniqueFd source(::open(movie.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // fstat on the open descriptor checks the file actually opened, not whatever the path names
    // later.
    if (!source || ::fstat(source.get(), &st) != 0) {
        fail("The clip’s movie could not be read: " + reason(errno) + ".");
    }
    // A directory or FIFO is refused with EINVAL's text.
    if (!S_ISREG(st.st_mode)) {
        fail("The clip’s movie could not be read: " + reason(EINVAL) + ".");
    }

    auto [target, temporary] = createTemporary(destination);
    // error keeps the errno of the first failing step; later steps are skipped once it is set,
    // except close, which always runs so the descriptor is released.
    int error = copyAll(source.get(), target.get());
    if (error == 0 && ::fsync(target.get()) != 0) {
        error = errno;
    }
    // close() reports write-back failures of some file systems; its result counts.
    if (::close(target.release()) != 0 && error == 0) {
        error = errno;
    }
    // Both names sit in one folder, so rename replaces the destination in a single step.
    if (error == 0 && ::rename(temporary.c_str(), destination.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        std::error_code ignored;
        // A failure to remove the temporary file is ignored; the copy's own error is the one
        // reported.
        fs::remove(temporary, ignored);
        fail("Could not write " + destination.filename().string() + ": " + reason(error) + ".");
    }
}

std::future<void> ClipExporter::exportMovieAsync(
    fs::path movie, fs::path destination, std::vector<fs::path> keep, MainQueue& mainQueue,
    std::function<void(std::optional<std::string> error)> done) {
    // The task owns its moved arguments, but mainQueue is held by reference and must outlive it.
    // Only std::exception is caught; done gets nullopt on success.
    return std::async(
        std::launch::async, [movie = std::move(movie), destination = std::move(destination),
                             keep = std::move(keep), &mainQueue, done = std::move(done)]() mutable {
            std::optional<std::string> error;
            try {
                exportMovie(movie, destination, keep);
            } catch (const std::exception& failure) {
                error = failure.what();
            }
            mainQueue.async([done = std::move(done), error = std::move(error)]() mutable {
                done(std::move(error));
            });
        });
}

}  // namespace velmora
