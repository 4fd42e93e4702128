/*
 * Serves clip thumbnails through three layers: a small in-memory cache, a JPEG file beside the
 * clips, and generation from the movie. Generation runs on a private serial queue and hands its
 * result back on the main queue. There, finish() caches it, writes the JPEG and calls the
 * completion. inFlight_ tickets let invalidate() drop results that arrive after the clip changed.
 * The alive_ token keeps finish() from running once the provider is gone.
 */
#include "Velmora/core/clips/ThumbnailProvider.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/AppGroup.h"
#include "platform/Files.h"
#include "platform/media/JpegImage.h"
#include "platform/media/StillImageGenerator.h"

namespace velmora {

namespace {

constexpr std::string_view kThumbnailSuffix = "_thumb.jpg";
constexpr std::size_t kNameMax = 255;

}  // namespace

ThumbnailProvider::ThumbnailProvider(MainQueue& mainQueue, Generator generator)
    : mainQueue_(mainQueue),
      generator_(std::move(generator)),
      generationQueue_(std::make_unique<platform::SerialQueue>("com.qelvarn.velmora.thumbnails",
                                                               mainQueue.clock())) {}

ThumbnailProvider::~ThumbnailProvider() {
    // Expiring the token first means main-queue hops still pending find no provider and call
    // neither completion nor unanswered.
    alive_.reset();
    generationQueue_.reset();
}

// Both the bare id and the id with the suffix are checked, since the suffix can push a long id
// past the 255-character limit.
std::optional<std::filesystem::path> ThumbnailProvider::thumbnailURL(std::string_view clipId) {
    std::string name(clipId);
    name += kThumbnailSuffix;
    if (!platform::Files::isSafeName(clipId, kNameMax) ||
        !platform::Files::isSafeName(name, kNameMax)) {
        return std::nullopt;
    }
    return AppGroup::clipsDirectory() / name;
}

ThumbnailProvider::Image ThumbnailProvider::generateThumbnail(const std::filesystem::path& movie) {
    // The generator's error text is discarded; callers learn of failure only from a null image.
    std::string ignored;
    return platform::StillImageGenerator::imageAt(
        movie, {kFrameTimeSeconds, kMaxWidth, kMaxHeight, true}, &ignored);
}

void ThumbnailProvider::thumbnail(const ClipMetadata& clip, Completion completion,
                                  std::function<void()> unanswered) {
    const std::string& id = clip.id;
    const auto file = thumbnailURL(id);
    if (!file) {
        // Neither completion nor unanswered is called here.
        return;  // an id that cannot name a file names no clip of the store either
    }
    // A cache hit also refreshes the entry's recency for eviction.
    if (Image image = cached(id)) {
        completion(std::move(image));
        return;
    }
    // The file is used as it is, however old: regeneration is what invalidate() is for.
    if (const auto read = platform::Files::readFile(*file); read.error == 0) {
        if (auto image = platform::JpegImage::decode(read.bytes)) {
            cache(id, image);
            completion(std::move(image));
            return;
        }
    }
    // A second request for a clip already generating is dropped: its completion and unanswered are
    // never called, and only the first request is answered.
    if (inFlight_.count(id) != 0) {
        return;
    }
    // Each generation gets a fresh ticket, so a job started before invalidate() and a re-request
    // cannot be mistaken for each other.
    const std::uint64_t ticket = ++nextTicket_;
    inFlight_[id] = ticket;
    // The generator and the movie path are captured by value, so this job uses neither the
    // provider's members nor the clip.
    generationQueue_->async([this, weak = std::weak_ptr<int>(alive_), generator = generator_,
                             movie = clip.playbackURL(), id, ticket,
                             completion = std::move(completion),
                             unanswered = std::move(unanswered)]() mutable {
        Image image = generator(movie);
        std::optional<std::string> jpeg;
        if (image) {
            jpeg = platform::JpegImage::encode(*image, kJpegQuality);
        }
        // Encoding happens off the main queue; only the bookkeeping and the completion run back on
        // it.
        mainQueue_.async([this, weak = std::move(weak), id = std::move(id), ticket,
                          image = std::move(image), jpeg = std::move(jpeg),
                          completion = std::move(completion), unanswered = std::move(unanswered)] {
            if (weak.lock()) {
                finish(id, ticket, image, jpeg, completion, unanswered);
            }
        });
    });
}

void ThumbnailProvider::finish(const std::string& id, std::uint64_t ticket, const Image& image,
                               const std::optional<std::string>& jpeg, const Completion& completion,
                               const std::function<void()>& unanswered) {
    const auto running = inFlight_.find(id);
    // invalidate() erases the entry, and a later request replaces the ticket; either way this
    // result is stale.
    if (running == inFlight_.end() || running->second != ticket) {
        // Invalidated meanwhile: the picture shows a movie that is gone or replaced.
        if (unanswered) {
            unanswered();
        }
        return;
    }
    inFlight_.erase(running);
    if (!image) {
        if (unanswered) {
            unanswered();
        }
        return;
    }
    // A thumbnail that cannot be saved is still shown; the next launch generates it again.
    if (const auto file = thumbnailURL(id); file && jpeg) {
        (void)platform::Files::writeAtomically(*file, *jpeg);
    }
    cache(id, image);
    completion(image);
}

// The running job is not stopped; removing its inFlight_ entry makes finish() discard its result.
void ThumbnailProvider::invalidate(const std::string& clipId) {
    cache_.erase(clipId);
    inFlight_.erase(clipId);
    if (const auto file = thumbnailURL(clipId)) {
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
}

void ThumbnailProvider::settle() {
    // Waits only for the generation queue; the main-queue hop that calls finish() may still be
    // pending.
    generationQueue_->sync([] {});
}

ThumbnailProvider::Image ThumbnailProvider::cached(const std::string& id) {
    const auto found = cache_.find(id);
    if (found == cache_.end()) {
        return nullptr;
    }
    // uses_ is a shared counter, so a larger lastUse always means more recently used.
    found->second.lastUse = ++uses_;
    return found->second.image;
}

void ThumbnailProvider::cache(const std::string& id, Image image) {
    cache_[id] = Cached{std::move(image), ++uses_};
    // The entry just stored carries the highest counter, so the scan removes the least recently
    // used other entry and the cache stays at kCacheCapacity.
    if (cache_.size() > kCacheCapacity) {
        const auto oldest = std::min_element(
            cache_.begin(), cache_.end(),
            [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
        cache_.erase(oldest);
    }
}

}  // namespace velmora
