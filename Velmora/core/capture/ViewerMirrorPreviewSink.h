#pragma once

#include "Velmora/core/pictures/FrameSink.h"

namespace velmora {

class ViewerMirror;

// A preview of what viewers see (a Qt Quick item of the home and studio screens): while it holds
// a mirror it shows that mirror's newest frame (ViewerMirror::latest()), already mirrored as the
// mirror's setting asks; it applies no transform of its own. The mirror presents every new frame
// to it from its frames queue (FrameSink), the newest one at once when it is attached, and null
// when it stops.
//
// ViewerMirror calls mirror() and setMirror() on its session queue only; an implementation that
// reads the mirror elsewhere (its render thread) guards the pointer itself. A mirror clears every
// preview that still holds it before it goes away.
class ViewerMirrorPreviewSink : public virtual FrameSink {
public:
    virtual ~ViewerMirrorPreviewSink() = default;

    [[nodiscard]] virtual const ViewerMirror* mirror() const = 0;
    virtual void setMirror(const ViewerMirror* mirror) = 0;
};

}  // namespace velmora
