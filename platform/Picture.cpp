/*
 * Answers size and identity from whichever pointer is set, the frame first, and zero or null when
 * neither is.
 */
#include "platform/Picture.h"

namespace velmora::platform {

int Picture::width() const {
    return frame_ ? frame_->width() : captured_ ? captured_->width() : 0;
}

int Picture::height() const {
    return frame_ ? frame_->height() : captured_ ? captured_->height() : 0;
}

const void* Picture::identity() const {
    if (frame_) {
        return frame_.get();
    }
    return captured_.get();
}

}  // namespace velmora::platform
