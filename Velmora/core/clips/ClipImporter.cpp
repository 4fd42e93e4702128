#include "Velmora/core/clips/ClipImporter.h"

#include <QUuid>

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
#include "platform/media/MovieReader.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// MovieReader's documented description of a file without a video track.
constexpr const char* kNoVideoTrack = "no video track";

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
    const fs::path destination = AppGroup::clipsDirectory() / (id + ".mov");

    std::error_code ec;
    fs::remove(destination, ec);  // usually nothing there
    // A folder, a device or a FIFO is no movie to copy; copy_file refuses all but regular files.
    if (!fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec) || ec) {
        discard(destination);
        throw ImportError(ImportError::Code::CopyFailed);
    }
    try {
        const Probe probed = probe(destination);
        const ClipMetadata clip{id,           Date::now(),   probed.durationSeconds,
                                probed.width, probed.height, std::nullopt,
                                false,        std::nullopt,  std::nullopt};
        ClipLibrary::save(clip);
        return clip;
    } catch (...) {
        discard(destination);
        throw;
    }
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
