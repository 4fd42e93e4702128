#pragma once

#include "Velmora/core/model/AppState.h"
#include "Velmora/core/model/MenuPresenting.h"

namespace velmora::test {

// The panel as the model relies on it: open sets menuOpen and publishes; close reports the
// closed panel with the home route.
class FakeMenu final : public MenuPresenting {
public:
    explicit FakeMenu(AppState& state) : state_(state) {}
    int opens = 0;
    int closes = 0;

    void open() override {
        ++opens;
        state_.setMenuOpen(true);
        state_.publish();
    }
    void close() override {
        ++closes;
        state_.panelClosed(MenuRoute::Home);
    }
    void toggle() override { state_.menuOpen() ? close() : open(); }

private:
    AppState& state_;
};

}  // namespace velmora::test
