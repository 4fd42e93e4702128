#pragma once

#include "Velmora/app/coordinator/Coordinator.h"
#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/MenuPresenting.h"

namespace velmora::test {

// The panel as the model relies on it: open sets menuOpen and publishes; close reports the
// closed panel with the home route to the coordinator.
class FakeMenu final : public MenuPresenting {
public:
    FakeMenu(AppState& state, Coordinator& coordinator)
        : state_(state), coordinator_(coordinator) {}
    int opens = 0;
    int closes = 0;

    void open() override {
        ++opens;
        state_.panel().setMenuOpen(true);
        state_.publish();
    }
    void close() override {
        ++closes;
        coordinator_.panelClosed(MenuRoute::Home);
    }
    void toggle() override { state_.panel().menuOpen() ? close() : open(); }

private:
    AppState& state_;
    Coordinator& coordinator_;
};

}  // namespace velmora::test
