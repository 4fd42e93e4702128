#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelmoraShared/CleanFrameDetector.h"
#include "platform/CameraSystem.h"
#include "platform/ImageView.h"
#include "platform/Picture.h"
#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/BoundedFramePool.h"
#include "platform/media/PixelBufferPool.h"

namespace velmora {

// A camera's newest picture as both programs keep it: each captured picture becomes a BGRA frame
// from the feed's own pool (fitted with the neutral letterbox into a frame of a fixed size, or in
// its own aspect, scaled down to fit a bound and never up), is judged by a CleanFrameDetector (a
// letterboxed frame by its fitted picture only), and replaces the newest frame, which is kept
// with its arrival time and the verdict. A letterboxed feed keeps a shared camera picture of
// exactly its size, in a format CameraPixels converts, as it is: judged in place, never copied.
//
// Threads: ingest, resetVerdict and releaseFrames from one queue (the owner's capture queue);
// newest and forget from any thread. The lock guards only the newest picture and is held just to
// copy or replace it.
class CameraFeed {
public:
    enum class Shape {
        Letterbox,  // every frame is width × height, the picture fitted inside
        OwnAspect,  // every frame has the picture's aspect, at most width × height
    };

    struct Config {
        Shape shape = Shape::Letterbox;
        int width = 0;
        int height = 0;
        std::size_t minimumCount = 0;  // pool frames made at the first picture
        std::size_t allocationThreshold = 0;
        std::string logSubsystem;  // the scaler's
    };

    // The newest picture: a frame of the feed's pool (or the owner's), or a shared camera
    // picture, or none; at is the arrival time the owner gave (0 while there is none).
    struct Newest {
        platform::Picture picture;
        double at = 0.0;
        bool isClean = false;
    };

    explicit CameraFeed(Config config);

    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    // Takes one captured picture that arrived at `at`; returns the verdict after it, or none
    // when the pool had no frame free (the picture is dropped like a late one).
    std::optional<bool> ingest(const platform::ImageView& image, double at);
    // The same for a shared picture: kept as it is when it fits (see above), else scaled.
    std::optional<bool> ingest(std::shared_ptr<const platform::CapturedFrame> picture, double at);
    // The same for a BGRA frame the owner already wrote in the feed's shape (for an own-aspect
    // feed, its picture at most width × height): judged and kept as it is, never copied.
    std::optional<bool> ingest(std::shared_ptr<platform::PixelBuffer> frame, double at);

    // The same for a picture known only by its mean luma (sampledLuma()): judged, and as nobody
    // keeps its pixels, the newest picture is forgotten (none, with this arrival time and verdict).
    bool ingestLuma(double luma, double at);

    // A picture's mean luma sampled in place on the clean-frame detector's grid, or none when its
    // format cannot be read without converting it.
    [[nodiscard]] static std::optional<double> sampledLuma(const platform::ImageView& image);

    // The feed starts over (a new camera input): it must prove itself clean again.
    void resetVerdict();
    // Lets the pooled frames go (they hold older pictures); the pool makes new ones as needed.
    void releaseFrames();

    // Forgets the newest picture: none, time 0, not clean.
    void forget();
    [[nodiscard]] Newest newest() const;

private:
    [[nodiscard]] std::shared_ptr<platform::PixelBuffer> takeFrame(int width, int height);
    // As ingest(image, at), leaving the picture it replaced in previous for the caller to let go.
    std::optional<bool> ingest(const platform::ImageView& image, double at, Newest& previous);
    // Makes next the newest picture and hands the one it replaces back in next.
    bool store(Newest& next);

    const Config config_;
    platform::BGRAScaler scaler_;
    CleanFrameDetector detector_;
    std::optional<platform::PixelBufferPool> fixedPool_;     // Letterbox
    std::optional<platform::BoundedFramePool> boundedPool_;  // OwnAspect

    mutable std::mutex lock_;  // guards newest_
    Newest newest_;
};

}  // namespace velmora
