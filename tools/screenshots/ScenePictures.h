#pragma once

// The pictures the scenes show where a camera, a clip or a thumbnail would: drawn, never read
// from a device or a user's files.

#include <QImage>
#include <QSize>
#include <QString>

#include <filesystem>
#include <memory>
#include <vector>

#include "VelmoraShared/ClipMetadata.h"
#include "platform/PixelBuffer.h"

namespace velmora::test {

// A picture standing in for a clip's first frame: someone before a two-tone wall, in one of a
// few colourings.
QImage clipPicture(int variant, QSize size);

// A picture file standing in for a clip's thumbnail, as a URL.
QString thumbnailFile();

// The clips' thumbnails where the thumbnail provider keeps them, so that rows and tiles show
// pictures as they do once a launch has made them.
void writeThumbnails(const std::vector<ClipMetadata>& clips);

// A picture as a camera frame (BGRA).
std::shared_ptr<platform::PixelBuffer> pixelsOf(const QImage& image);

// A short movie of a clip picture, as a recording leaves one.
bool writeClipMovie(const std::filesystem::path& path, int variant);

// A camera picture with something to see: a soft vertical gradient with a lighter disc.
std::shared_ptr<platform::PixelBuffer> cameraPicture();

}  // namespace velmora::test
