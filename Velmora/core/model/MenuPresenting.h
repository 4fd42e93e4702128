#pragma once

namespace velmora {

// The model's only way to the menu panel. The panel's controller adopts it; the model keeps it
// weakly and relies on this much: open() shows the panel and reports panelOpened(); close()
// hides it and reports panelClosed(); toggle() closes an open panel and opens a closed one.
//
// Main thread only.
class MenuPresenting {
public:
    virtual ~MenuPresenting() = default;

    virtual void open() = 0;
    virtual void close() = 0;
    virtual void toggle() = 0;
};

}  // namespace velmora
