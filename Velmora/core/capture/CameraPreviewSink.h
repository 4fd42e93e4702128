#pragma once

#include "Velmora/core/pictures/FrameSink.h"

namespace velmora {

class CameraSource;

// A live camera preview of the panel (the picture item): it shows the newest frame of the camera
// source it is attached to while it holds one. The source presents every new frame to it from its
// frames queue (FrameSink), the newest one at once when it is attached, and null when it stops.
//
// CameraSource calls source() and setSource() on its session queue only; an implementation that
// reads the source elsewhere (its render thread) guards the pointer itself. CameraSource clears
// every attached sink before it goes away.
class CameraPreviewSink : public virtual FrameSink {
public:
    virtual ~CameraPreviewSink() = default;

    [[nodiscard]] virtual const CameraSource* source() const = 0;
    virtual void setSource(const CameraSource* source) = 0;
};

}  // namespace velmora
