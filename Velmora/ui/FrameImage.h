#pragma once

#include <QImage>

#include <memory>

#include "platform/PixelBuffer.h"

namespace velmora::ui {

// A deep copy of a BGRA frame as a QImage (RGB32 is BGRA in memory on little-endian machines; alpha
// is ignored); a null image for a null or empty frame.
[[nodiscard]] QImage frameImage(const std::shared_ptr<const platform::PixelBuffer>& frame);

}  // namespace velmora::ui
