#pragma once

namespace velmora {

class CameraSource;

// A live camera preview of the panel (a Qt Quick item later): it shows the newest frame of the
// camera source it is attached to (CameraSource::latest()) while it holds one.
//
// CameraSource calls source() and setSource() on its session queue only; an implementation that
// reads the source elsewhere (its render thread) guards the pointer itself. CameraSource clears
// every attached sink before it goes away.
class CameraPreviewSink {
public:
    virtual ~CameraPreviewSink() = default;

    [[nodiscard]] virtual const CameraSource* source() const = 0;
    virtual void setSource(const CameraSource* source) = 0;
};

}  // namespace velmora
