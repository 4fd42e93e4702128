#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/core/pictures/FrameSink.h"
#include "platform/CameraSystem.h"
#include "platform/Clock.h"
#include "platform/ImageView.h"
#include "platform/PixelBuffer.h"
#include "platform/media/BGRAScaler.h"
#include "platform/media/BoundedFramePool.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/media/YuvPreviewScaler.h"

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
// While movie pictures are wanted too (setMoviePicturesWanted(true): a recording), full-size
// frames come from a pool of their own, made when the recording begins (off the camera's thread,
// at the size of the last picture) with room for the frames the recorder keeps waiting, so that
// the camera's thread allocates nothing then. A YUV picture
// of exactly the bound's size, the recorder's movie size, is also written in one pass as planar
// 4:2:0 BT.709 at video levels, the movie's own samples, beside its BGRA frame (moviePictureOf()),
// so that the encoder takes the camera's picture without a round trip through BGRA. A BGRA or
// BGRx picture, or one of another size, gets no movie picture: the recorder converts its frame.
//
// While only previews read the pictures, they may say the size they show them at
// (setShownSize()): frames are then written at the size that covers it rather than at full size.
// Each written picture keeps when it was written, on the writer's clock (writtenAt()), and whether
// at full size (writtenWhole()).
//
// A closed writer (its state at creation) writes nothing and holds no frames: close() lets the
// pooled ones go, so a camera that stops keeps no older pictures of the user.
//
// Threads: write() on the camera's thread, open(), close() and setPicturesWanted() on any; they
// exclude each other.
class CameraFrameWriter {
public:
    CameraFrameWriter(int maxWidth, int maxHeight, std::size_t minimumCount,
                      std::size_t allocationThreshold, std::string logSubsystem,
                      std::shared_ptr<platform::Clock> clock);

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
    // Makes the recording's frames and movie pictures first when wanted: call it off the camera's
    // thread.
    void setMoviePicturesWanted(bool wanted);
    // The size the pictures are shown at (SinkList::shownSize()): frames are written scaled down
    // to cover it, in the picture's aspect; 0 × 0 (the state at creation) writes them at full size.
    void setShownSize(PixelSize size);

    // The BGRA frame behind a picture a CameraFrameWriter wrote; null for any other picture.
    [[nodiscard]] static std::shared_ptr<platform::PixelBuffer> frameOf(
        const std::shared_ptr<const platform::CapturedFrame>& picture);
    // The movie picture written beside the frame of a picture (see above); null when none was.
    [[nodiscard]] static std::shared_ptr<const platform::CapturedFrame> moviePictureOf(
        const std::shared_ptr<const platform::CapturedFrame>& picture);
    // When a picture a CameraFrameWriter wrote was written; none for any other picture.
    [[nodiscard]] static std::optional<platform::Nanos> writtenAt(
        const std::shared_ptr<const platform::CapturedFrame>& picture);
    // Whether a picture a CameraFrameWriter wrote was written at full size rather than at a
    // preview's; true for any other picture.
    [[nodiscard]] static bool writtenWhole(
        const std::shared_ptr<const platform::CapturedFrame>& picture);
    // The sampled mean luma of a picture a CameraFrameWriter only sampled; none for any other.
    [[nodiscard]] static std::optional<double> lumaOf(
        const std::shared_ptr<const platform::CapturedFrame>& picture);

private:
    struct Written;
    struct Sampled;
    struct MoviePicture;

    // The picture written as a movie picture into a free one of moviePool_; null when the picture
    // has none or all of them are held.
    std::shared_ptr<const MoviePicture> writeMoviePicture(const platform::ImageView& image);

    const int maxWidth_;
    const int maxHeight_;
    const std::shared_ptr<platform::Clock> clock_;
    std::mutex mutex_;  // guards everything below
    bool open_ = false;
    bool picturesWanted_ = false;
    bool moviePicturesWanted_ = false;
    PixelSize shownSize_;
    PixelSize lastPicture_;            // the size of the last picture written
    bool lastPictureIsMovie_ = false;  // whether it would have had a movie picture
    platform::BoundedFramePool pool_;
    // Full-size frames while movie pictures are wanted; null otherwise.
    std::shared_ptr<platform::PixelBufferPool> recordingPool_;
    platform::BGRAScaler scaler_;
    platform::YuvPreviewScaler previewScaler_;
    // Movie pictures; one whose only holder is this list is free to be written again.
    std::vector<std::shared_ptr<MoviePicture>> moviePool_;
};

}  // namespace velmora
