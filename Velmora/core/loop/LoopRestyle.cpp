/*
 * Makes a clip's files and record match a loop style. applyLoopStyle checks the id and then takes
 * one of two paths. Simulated lag runs on the restyle queue. The other styles have the renderer
 * write a temporary movie; its callback calls placeRenderedVariant, which renames the movie over
 * the variant and saves the record freshly read from the library. Every path ends in report, which
 * posts the result to the main queue. The helpers ignore removal failures and turn a failed save
 * into no result.
 */
#include "Velmora/core/loop/LoopRestyle.h"

#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/ClipLibrary.h"
#include "VelmoraShared/StorageError.h"
#include "platform/Files.h"
#include "platform/media/MovieReader.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Errors are dropped, and a file that is already missing is not an error.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The written movie's duration in seconds, when it can be read and is finite and positive.
std::optional<double> movieDuration(const fs::path& movie) {
    std::string error;
    const auto reader = platform::MovieReader::open(movie, &error);
    if (!reader) {
        return std::nullopt;
    }
    // A duration that is NaN, infinite, zero or negative gives none, and the caller then keeps the
    // record's old loopDurationSeconds.
    const double seconds = reader->track().durationSeconds;
    if (!std::isfinite(seconds) || seconds <= 0) {
        return std::nullopt;
    }
    return seconds;
}

// Only StorageError is caught and turned into false; any other exception passes through.
bool saveQuietly(const ClipMetadata& clip) {
    try {
        ClipLibrary::save(clip);
        return true;
    } catch (const StorageError&) {
        return false;
    }
}

}  // namespace

LoopRestyle::LoopRestyle(LoopRenderer& renderer, MainQueue& mainQueue)
    : renderer_(renderer), mainQueue_(mainQueue) {}

LoopRestyle::~LoopRestyle() = default;

void LoopRestyle::applyLoopStyle(ClipMetadata clip, LoopRenderer::Style style, Completion done,
                                 LoopRenderer::Lane lane) {
    MainQueue* mainQueue = &mainQueue_;
    // The result is posted to the main queue, and each posted task carries its own copy of done; a
    // null done is skipped.
    auto report = [mainQueue, done = std::move(done)](std::optional<ClipMetadata> result) {
        mainQueue->async([done, result = std::move(result)] {
            if (done) {
                done(result);
            }
        });
    };
    // Ids come from files; one that is not a single file name must not lead out of the folder.
    if (!platform::Files::isSafeName(clip.id, std::numeric_limits<std::size_t>::max())) {
        report(std::nullopt);
        return;
    }
    if (style == LoopRenderer::Style::SimulatedLag) {
        // Lag needs no render, so the lane the caller named is not used.
        queue_.async([clip = std::move(clip), report = std::move(report)] {
            report(applySimulatedLag(clip));
        });
        return;
    }
    // The temporary name has the form <id>_loop.tmp.mov, so id "a1" gives "a1_loop.tmp.mov" beside
    // the variant. placeRenderedVariant builds the same path itself, so the two must stay alike.
    const fs::path temporary = clip.loopMovURL().parent_path() / (clip.id + "_loop.tmp.mov");
    renderer_.render(
        clip, style, temporary,
        [clip, style, report = std::move(report)](bool rendered) {
            report(placeRenderedVariant(clip, style, rendered));
        },
        lane);
}

std::optional<ClipMetadata> LoopRestyle::applySimulatedLag(const ClipMetadata& clip) {
    // The record is read again so that edits made since clip was passed are kept; a deleted clip
    // gives none, and nothing is saved.
    std::optional<ClipMetadata> current = ClipLibrary::clip(clip.id);
    if (!current) {
        return std::nullopt;
    }
    current->loopStyle = std::string(rawValue(LoopRenderer::Style::SimulatedLag));
    current->hasLoopVariant = false;
    current->loopDurationSeconds = current->durationSeconds;
    if (!saveQuietly(*current)) {
        return std::nullopt;
    }
    // The old variant is removed only after the save has worked, so a failed save leaves both the
    // old record and the old variant.
    removeQuietly(current->loopMovURL());
    return current;
}

std::optional<ClipMetadata> LoopRestyle::placeRenderedVariant(const ClipMetadata& clip,
                                                              LoopRenderer::Style style,
                                                              bool rendered) {
    const fs::path variant = clip.loopMovURL();
    const fs::path temporary = variant.parent_path() / (clip.id + "_loop.tmp.mov");
    // A failed render may leave a partial temporary file behind.
    if (!rendered) {
        removeQuietly(temporary);
        return std::nullopt;
    }
    // One rename replaces an existing variant, so readers see the old movie or the new one.
    std::error_code ec;
    fs::rename(temporary, variant, ec);
    if (ec) {
        removeQuietly(temporary);
        return std::nullopt;
    }
    const std::optional<double> duration = movieDuration(variant);
    std::optional<ClipMetadata> current = ClipLibrary::clip(clip.id);
    if (!current) {
        // The clip was deleted while it rendered, so the variant just put in place is removed to
        // leave no movie without a record.
        removeQuietly(variant);
        return std::nullopt;
    }
    current->hasLoopVariant = true;
    current->loopStyle = std::string(rawValue(style));
    if (duration) {
        current->loopDurationSeconds = *duration;
    }
    // If this save fails, the new variant stays in place under the old record.
    if (!saveQuietly(*current)) {
        return std::nullopt;
    }
    return current;
}

}  // namespace velmora
