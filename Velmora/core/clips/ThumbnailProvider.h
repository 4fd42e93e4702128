#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoraShared/ClipMetadata.h"
#include "platform/PixelBuffer.h"
#include "platform/SerialQueue.h"

namespace velmora {

class MainQueue;

// The still picture shown for each clip in the clip rows and the library tiles. Decoded pictures
// are kept in memory; each clip also has a JPEG file in the clips folder, "<id>_thumb.jpg", so
// that later launches need not decode movies again. Missing thumbnails are generated in the
// background from the clip's playback movie: the frame at 0.1 s, turned upright, fitted within
// 640 × 360, saved as JPEG (quality 0.8) written aside and moved into place.
//
// A generation that finishes after its clip was invalidated is dropped: its picture is neither
// cached, written nor handed out, since it shows a movie that is gone or replaced.
//
// Main thread only (the thread of mainQueue): create, call and destroy it there; completions run
// there. Generations run one at a time on the provider's own queue. Work still pending when the
// provider is destroyed never completes.
class ThumbnailProvider {
public:
    using Image = std::shared_ptr<const platform::PixelBuffer>;
    using Completion = std::function<void(Image)>;
    // Makes the picture of a playback movie; null when the movie cannot be decoded. Runs on the
    // provider's generation queue.
    using Generator = std::function<Image(const std::filesystem::path& movie)>;

    static constexpr double kFrameTimeSeconds = 0.1;
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxHeight = 360;
    static constexpr double kJpegQuality = 0.8;
    // Decoded pictures kept in memory; the least recently used one goes first.
    static constexpr std::size_t kCacheCapacity = 64;

    explicit ThumbnailProvider(MainQueue& mainQueue, Generator generator = generateThumbnail);
    ~ThumbnailProvider();

    ThumbnailProvider(const ThumbnailProvider&) = delete;
    ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

    // Calls completion at most once, never with null: before returning for a cached or
    // file-backed thumbnail, later for a generated one. While a generation for the clip runs,
    // further requests are not answered; a failed generation answers nobody, and the next request
    // tries again.
    // The generation this call starts runs `unanswered` (on the main thread) instead when it ends
    // without a picture: it failed, or the clip was invalidated meanwhile.
    void thumbnail(const ClipMetadata& clip, Completion completion,
                   std::function<void()> unanswered = {});

    // Forgets the clip's picture and deletes its file (a missing file is fine). A generation
    // still running for it is dropped, so the next request generates afresh.
    void invalidate(const std::string& clipId);

    // The clip's thumbnail file; none when the id is not a safe file-name component.
    [[nodiscard]] static std::optional<std::filesystem::path> thumbnailURL(std::string_view clipId);

    // The default generator: the frame at 0.1 s of movie, turned upright, within 640 × 360.
    [[nodiscard]] static Image generateThumbnail(const std::filesystem::path& movie);

    // For tests: returns once the generation queue ran all work due now; what it handed to the
    // main thread then waits for mainQueue.runDue().
    void settle();

private:
    struct Cached {
        Image image;
        std::uint64_t lastUse = 0;
    };

    [[nodiscard]] Image cached(const std::string& id);
    void cache(const std::string& id, Image image);
    void finish(const std::string& id, std::uint64_t ticket, const Image& image,
                const std::optional<std::string>& jpeg, const Completion& completion,
                const std::function<void()>& unanswered);

    MainQueue& mainQueue_;
    const Generator generator_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // main-thread tasks hold it weakly

    // Main thread only.
    std::map<std::string, Cached> cache_;
    std::uint64_t uses_ = 0;
    // The clips being generated, each with the ticket of its running generation.
    std::map<std::string, std::uint64_t> inFlight_;
    std::uint64_t nextTicket_ = 0;

    // Last: joined before anything its work could reach dies.
    std::unique_ptr<platform::SerialQueue> generationQueue_;
};

}  // namespace velmora
