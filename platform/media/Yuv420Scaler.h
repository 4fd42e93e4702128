#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ImageView.h"

struct SwsContext;

namespace velmora::platform {

// Pictures in any pixel format FFmpeg knows into planar YUV 4:2:0 (yuv420p) of a given size,
// scaled bilinearly. The YUV matrix and range of a YUV picture are kept (the JPEG formats count as
// full range), and RGB pictures become BT.709 limited-range YUV, so that whoever converts the
// result later sees its true colours. A yuv420p picture of the target's size is copied as it is.
//
// Not shared between threads: the conversion context is cached per source and target geometry.
class Yuv420Scaler {
public:
    // The YUV matrix (an AVColorSpace) and range of a 4:2:0 picture.
    struct Tags {
        int colorSpace = ImageView::kColorSpaceUnspecified;
        bool fullRange = false;

        bool operator==(const Tags&) const = default;
    };

    // Three planes to write: luma of width × height (even, positive), the two chroma planes half
    // that each way.
    struct Target {
        std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        int strides[3] = {0, 0, 0};
        int width = 0;
        int height = 0;
        Tags tags;
    };

    Yuv420Scaler();
    ~Yuv420Scaler();
    Yuv420Scaler(const Yuv420Scaler&) = delete;
    Yuv420Scaler& operator=(const Yuv420Scaler&) = delete;

    // The tags a 4:2:0 copy of picture carries; nullopt for a format FFmpeg does not know.
    [[nodiscard]] static std::optional<Tags> tagsFor(const ImageView& picture);

    // Writes picture into target, scaled to its size; target.tags must be tagsFor(picture). False
    // when the picture cannot be converted.
    bool scale(const ImageView& picture, const Target& target);

private:
    struct ContextFreer {
        void operator()(SwsContext* context) const;
    };
    // What context_ was made for.
    struct Geometry {
        int sourceWidth = 0;
        int sourceHeight = 0;
        int sourceFormat = -1;
        int targetWidth = 0;
        int targetHeight = 0;
        Tags tags;

        bool operator==(const Geometry&) const = default;
    };

    [[nodiscard]] bool prepare(const Geometry& geometry);

    std::unique_ptr<SwsContext, ContextFreer> context_;
    Geometry geometry_;
};

}  // namespace velmora::platform
