#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/CameraSystem.h"
#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/BoundedFramePool.h"

namespace velmora {

// Writes a camera's pictures, on the camera's own thread and within its cycle, straight into BGRA
// frames of its own pool (in the picture's aspect, scaled down to fit a bound, never up), so that
// a picture is copied once on its way to the frames its consumers read. The shared result is
// recognised by frameOf(), which gives the frame behind it without another copy.
//
// While nobody wants the pictures themselves (setPicturesWanted(false), its state at creation), an
// open writer only samples a picture's brightness on the clean-frame detector's grid: the result
// carries no pixels, lumaOf() gives its mean luma, and no frame is held (a picture whose format
// cannot be sampled in place is written all the same). Turning the pictures off lets the pooled
// frames go.
//
// A closed writer (its state at creation) writes nothing and holds no frames: close() lets the
// pooled ones go, so a camera that stops keeps no older pictures of the user.
//
// Threads: write() on the camera's thread, open(), close() and setPicturesWanted() on any; they
// exclude each other.
class CameraFrameWriter {
public:
    CameraFrameWriter(int maxWidth, int maxHeight, std::size_t minimumCount,
                      std::size_t allocationThreshold, std::string logSubsystem);

    CameraFrameWriter(const CameraFrameWriter&) = delete;
    CameraFrameWriter& operator=(const CameraFrameWriter&) = delete;

    // The picture written into a pool frame (or only sampled, see above), or null while closed or
    // when no frame is free (the picture is then dropped like a late one, or copied by the camera
    // layer).
    [[nodiscard]] std::shared_ptr<const platform::CapturedFrame> write(
        const platform::ImageView& image);

    void open();
    void close();
    void setPicturesWanted(bool wanted);

    // The BGRA frame behind a picture a CameraFrameWriter wrote; null for any other picture.
    [[nodiscard]] static std::shared_ptr<platform::PixelBuffer> frameOf(
        const std::shared_ptr<const platform::CapturedFrame>& picture);
    // The sampled mean luma of a picture a CameraFrameWriter only sampled; none for any other.
    [[nodiscard]] static std::optional<double> lumaOf(
        const std::shared_ptr<const platform::CapturedFrame>& picture);

private:
    struct Written;
    struct Sampled;

    std::mutex mutex_;  // guards everything below
    bool open_ = false;
    bool picturesWanted_ = false;
    platform::BoundedFramePool pool_;
    platform::BGRAScaler scaler_;
};

}  // namespace velmora
