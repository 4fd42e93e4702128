#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ImageView.h"
#include "platform/Log.h"

struct SwsContext;

namespace velmora::platform {

class PixelBuffer;

// Moves pixels into BGRA frames: an aspect-fit scale with a neutral letterbox from any source
// pixel format, a plain copy between equal sizes, and a blocky pixelation (area down, nearest up).
//
// BGRA sources are resampled here with a separable fixed-point filter: bilinear along an axis that
// is enlarged or shrunk by at most 2×, an area (box) average along one shrunk by more than that,
// so a large source does not alias. BGRx sources take the same path and come out opaque (the
// alpha is set as the pixels are written). Other formats (decoded YUV, camera formats) go to BGRA
// in one swscale pass with the source's YUV matrix (BT.709 when tagged so, else BT.601) and range,
// except 4:2:0 pictures that need no resizing (a decoded clip of the output's size), which
// CameraPixels writes straight into the destination with the same matrix and range (all but
// limited-range BT.709 in widths that are not a multiple of 8);
// packed 4:2:2 camera pictures (YUYV, UYVY) that need no scaling are converted directly
// (CameraPixels); those of even size that do are first unpacked to planar 4:2:0, whose conversion
// swscale runs several times faster.
// Filter tables, scaling contexts and scratch pictures are cached per geometry and reused, so a
// steady stream allocates nothing.
//
// Destinations are at least 2 × 2 pixels; smaller ones are refused (scale paints what there is
// neutral and returns false, pixelate returns false).
//
// Not shared between threads: each user owns its scalers and calls them from one queue.
class BGRAScaler {
public:
    struct Fit {
        int width;  // the fitted picture inside the destination
        int height;
        int x;  // its origin
        int y;
        bool paintsNeutral;  // the letterbox is painted (more than one pixel of slack)
    };

    explicit BGRAScaler(std::string logSubsystem = "com.qelvarn.velmora.cameraext");
    ~BGRAScaler();
    BGRAScaler(const BGRAScaler&) = delete;
    BGRAScaler& operator=(const BGRAScaler&) = delete;

    // Aspect-fit scale of src into dst with the neutral letterbox; only the fitted rectangle is
    // written besides the letterbox, and a BGRA source of the fitted size is copied. On failure dst
    // is painted neutral and false is returned; a failing conversion is logged ("sws_scale failed:
    // <code>").
    bool scale(const ImageView& src, PixelBuffer& dst);
    bool scale(const PixelBuffer& src, PixelBuffer& dst);
    // The same for a movie's picture shown turned clockwise by rotationDegrees (its display
    // rotation, see DisplayRotation): the turned picture is fitted into dst. The picture is scaled
    // as coded to the fitted size and turned as it goes into its place, so the turn costs one pass
    // over the fitted picture, never over the source. An angle that is no turn scales as coded.
    bool scale(const ImageView& src, PixelBuffer& dst, int rotationDegrees);

    // A blocky rendition of src over the whole of dst: blocks of about blockFactor pixels (a
    // factor below 3 counts as 2), never fewer than 8 per axis. Each block is the rounded area
    // average of its cell of src. dst is untouched on failure.
    bool pixelate(const PixelBuffer& src, PixelBuffer& dst, int blockFactor);

    // A plain copy when the sizes are equal (row by row when the strides differ), else scale().
    void copyOrScale(const PixelBuffer& src, PixelBuffer& dst);

    // The letterbox geometry of src inside dst; all four sizes positive.
    [[nodiscard]] static Fit fit(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

    // How many scaling contexts or filter tables were made so far (one per new geometry or source
    // format; pixelation makes a pair, one for each direction). The fitted scale keeps one at a
    // time, whichever path made it.
    [[nodiscard]] int contextsMade() const { return contextsMade_; }

private:
    struct ContextDeleter {
        void operator()(SwsContext* context) const;
    };
    using Context = std::unique_ptr<SwsContext, ContextDeleter>;

    // What a scaling context or a filter table was made for.
    struct Geometry {
        int srcWidth = 0;
        int srcHeight = 0;
        int srcFormat = -1;
        int dstWidth = 0;
        int dstHeight = 0;
        int yuvMatrix = 0;       // swscale's SWS_CS_* of a YUV source, else 0
        bool fullRange = false;  // a YUV source's levels span 0-255
        bool operator==(const Geometry&) const = default;
    };

    // One cached context; remade only when the geometry changes.
    struct CachedContext {
        Context context;
        Geometry geometry;
    };

    // Bilinear unless the axis shrinks by more than 2×, or the area average whatever the ratio.
    enum class Filter { Fit, Area };

    // Fixed-point taps along one axis: output i blends source samples first[i] to
    // first[i] + taps - 1 with weights[i * taps ...], which sum to 1 << 14. taps is even.
    struct AxisFilter {
        int taps = 0;
        std::vector<int> first;
        std::vector<std::int16_t> weights;

        void build(int srcSize, int dstSize, Filter filter);
    };

    // A BGRA-to-BGRA resampling for one geometry: each output row blends its source rows into
    // line, whose pixels are then blended into the row.
    struct Resampler {
        Geometry geometry;
        bool valid = false;
        AxisFilter rows;
        AxisFilter columns;
        std::vector<std::int16_t> line;         // 4 channels a pixel, in 1/128 steps, zero padded
        std::vector<std::int16_t> lanes;        // two-tap column weights laid out for the blend
        std::vector<const std::uint8_t*> taps;  // the source rows of the current output row

        void build(const Geometry& made, Filter filter);
        void run(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                 std::ptrdiff_t dstStride);
    };

    // Where the runs of equal pixels start when a small picture is enlarged by nearest neighbour.
    struct BlockRuns {
        Geometry geometry;
        bool valid = false;
        std::vector<int> columns;  // small column j fills dst columns [columns[j], columns[j + 1])
        std::vector<int> rows;     // likewise for rows

        void build(const Geometry& made);
    };

    struct MemoryDeleter {
        void operator()(std::uint8_t* memory) const;
    };

    // Aligned scratch memory that grows and never shrinks.
    struct Scratch {
        std::unique_ptr<std::uint8_t, MemoryDeleter> memory;
        std::size_t size = 0;
    };

    // Where a fitted picture is written: exactly width × height pixels from pixels on, rows stride
    // bytes apart. wholeRows: the rows' padding past width belongs to the picture too, so a
    // converter may write a few pixels past the width there.
    struct Region {
        std::uint8_t* pixels = nullptr;
        std::ptrdiff_t stride = 0;
        int width = 0;
        int height = 0;
        bool wholeRows = false;
    };

    // src scaled into out, which has the fitted size; on failure paints dst neutral (see fail).
    bool scaleInto(const ImageView& src, const Region& out, PixelBuffer& dst);
    SwsContext* contextFor(const Geometry& geometry);
    Resampler& resamplerFor(Resampler& cache, const Geometry& geometry, Filter filter);
    const BlockRuns& blockRunsFor(const Geometry& geometry);
    static bool reserve(Scratch& scratch, std::size_t bytes);
    bool scaleBGRA(const ImageView& src, const Region& out, bool opaque);
    // A 4:2:0 picture (planar or NV12) that fits without resizing and that CameraPixels converts,
    // converted straight into out; false, with out untouched, for any other.
    static bool convert420(const ImageView& src, const Region& out);
    // A packed 4:2:2 picture of the fitted size that spans whole rows of dst, converted there in
    // one pass; false (nothing written) for any other.
    bool convertPackedInPlace(const ImageView& src, PixelBuffer& dst);
    // A packed 4:2:2 picture as planar 4:2:0 in unpacked_, or none when it cannot be unpacked.
    std::optional<ImageView> unpack(const ImageView& src);
    bool fail(PixelBuffer& dst, int code);

    Log log_;
    CachedContext fitContext_;     // non-BGRA sources
    Resampler fitResampler_;       // BGRA sources
    Scratch fitPicture_;           // swscale's fitted picture when it cannot be written in place
    Scratch turnPicture_;          // the fitted picture as coded, before it is turned into place
    CachedContext unpackContext_;  // packed 4:2:2 into planar 4:2:0
    Scratch unpacked_;             // the planar picture
    Resampler downResampler_;      // pixelate(): src into the small picture
    BlockRuns upRuns_;             // pixelate(): the small picture over dst
    Scratch pixBuffer_;            // pixelate()'s small picture and one row of its blocks
    int contextsMade_ = 0;
};

}  // namespace velmora::platform
