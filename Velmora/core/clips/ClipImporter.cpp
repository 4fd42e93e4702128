#include "Velmora/core/clips/ClipImporter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppGroup.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/Date.h"
#include "platform/MemoryTrim.h"
#include "platform/UniqueFd.h"
#include "platform/media/MovieReader.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// MovieReader's documented description of a file without a video track.
constexpr const char* kNoVideoTrack = "no video track";
// The copy is made under "<id>.tmp.mov", the name of a movie still being written, which the
// start-up sweep (AppGroup::tidyContainer) removes once no writer holds it, and takes "<id>.mov"
// only when it is whole.
constexpr const char* kPartialSuffix = ".tmp.mov";

const char* describe(ClipImporter::ImportError::Code code) {
    switch (code) {
        case ClipImporter::ImportError::Code::NoVideoTrack:
            return "The movie has no video track.";
        case ClipImporter::ImportError::Code::CopyFailed:
            return "The movie could not be copied into the clip library.";
    }
    return "The movie could not be imported.";
}

// A new UUID in its upper-case 36-character text form.
std::string newClipId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Removes a half-made import's movie; a failure to do so changes nothing for the caller.
void discard(const fs::path& movie) {
    std::error_code ignored;
    fs::remove(movie, ignored);
}

// Creates the partial copy and holds a flock on it for as long as the descriptor lives, so that
// the start-up sweep of a program starting meanwhile (the camera daemon's) leaves it alone. The
// sweep may take the name between the creation and the lock: then it is created anew. An invalid
// descriptor when it cannot be created.
platform::UniqueFd createHeld(const fs::path& partial) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        platform::UniqueFd fd(
            ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd) {
            return {};
        }
        // The sweep holds its own lock only while it looks at the file.
        if (::flock(fd.get(), LOCK_EX) != 0) {
            discard(partial);
            return {};
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) == 0 && ::lstat(partial.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            return fd;
        }
    }
    return {};
}

// Copies every byte of the regular file source into to and makes them durable. False when the
// source is not a regular file or a step fails.
bool copyInto(const fs::path& source, int to) {
    // Without blocking: a FIFO named like a movie never stalls the import; it is refused below.
    const platform::UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!from || ::fstat(from.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    std::array<char, std::size_t{1} << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0 && ::fsync(to) == 0;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer.data() + written, std::size_t(got - written));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return false;
            }
            written += put;
        }
    }
}

}  // namespace

ClipImporter::ImportError::ImportError(Code code)
    : std::runtime_error(describe(code)), code_(code) {}

ClipImporter::Probe ClipImporter::probe(const fs::path& movie) {
    std::string error;
    const auto reader = platform::MovieReader::open(movie, &error);
    if (!reader) {
        if (error == kNoVideoTrack) {
            throw ImportError(ImportError::Code::NoVideoTrack);
        }
        throw LoadError(error);
    }
    const platform::MovieReader::Track& track = reader->track();
    if (track.truncated) {
        throw LoadError("the movie is truncated");
    }
    // A clip's duration drives looping and the record; a movie that does not say (no duration,
    // or a header that claims none at all) cannot be one.
    if (!std::isfinite(track.durationSeconds) || track.durationSeconds <= 0) {
        throw LoadError("the movie's duration is unknown");
    }
    return Probe{track.durationSeconds, std::abs(std::int64_t{track.displayWidth}),
                 std::abs(std::int64_t{track.displayHeight})};
}

ClipMetadata ClipImporter::importClip(const fs::path& source) {
    const std::string id = newClipId();
    const fs::path folder = AppGroup::clipsDirectory();
    const fs::path destination = folder / (id + ".mov");
    const fs::path partial = folder / (id + kPartialSuffix);

    std::error_code ec;
    fs::remove(destination, ec);  // usually nothing there
    // Held until the movie has its own name or is gone.
    const platform::UniqueFd copy = createHeld(partial);
    if (!copy) {
        throw ImportError(ImportError::Code::CopyFailed);
    }
    if (!copyInto(source, copy.get())) {
        discard(partial);
        throw ImportError(ImportError::Code::CopyFailed);
    }
    Probe probed;
    try {
        probed = probe(partial);
    } catch (...) {
        discard(partial);
        throw;
    }
    // Whole and a movie: only now does it take its clip's name.
    if (::rename(partial.c_str(), destination.c_str()) != 0) {
        discard(partial);
        throw ImportError(ImportError::Code::CopyFailed);
    }
    const ClipMetadata clip{id,           Date::now(),   probed.durationSeconds,
                            probed.width, probed.height, std::nullopt,
                            false,        std::nullopt,  std::nullopt};
    try {
        ClipLibrary::save(clip);
    } catch (...) {
        discard(destination);
        throw;
    }
    return clip;
}

const std::vector<std::string>& ClipImporter::movieFileExtensions() {
    // The extensions under which QuickTime and MPEG-4 movies travel; MovieReader reads them all.
    static const std::vector<std::string> extensions{"mov", "mp4", "m4v", "qt"};
    return extensions;
}

std::future<void> ClipImporter::importClipAsync(fs::path source, MainQueue& mainQueue,
                                                std::function<void(Outcome)> done, Work work) {
    return std::async(
        std::launch::async, [source = std::move(source), &mainQueue, done = std::move(done),
                             work = std::move(work)]() mutable {
            Outcome outcome;
            try {
                outcome = work(source);
            } catch (...) {
                outcome = std::current_exception();
            }
            // The probe's decoder and buffers are gone; their memory goes back too.
            platform::returnFreeMemory();
            mainQueue.async([done = std::move(done), outcome = std::move(outcome)]() mutable {
                done(std::move(outcome));
            });
        });
}

}  // namespace velmora
