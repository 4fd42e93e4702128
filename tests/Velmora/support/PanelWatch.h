#pragma once

#include <QObject>

#include "Velmora/core/model/PanelState.h"

namespace velmora::test {

// Opens and closes the panel as the shell does, through the model's PanelState, and counts every
// opening and closing the model makes, whoever asks for it.
class PanelWatch final {
public:
    explicit PanelWatch(PanelState& panel) : panel_(panel) {
        connection_ = QObject::connect(&panel_, &PanelState::menuOpenChanged,
                                       [this] { ++(panel_.menuOpen() ? opens : closes); });
    }
    ~PanelWatch() { QObject::disconnect(connection_); }

    PanelWatch(const PanelWatch&) = delete;
    PanelWatch& operator=(const PanelWatch&) = delete;

    void open() { panel_.openMenu(); }
    void close() { panel_.closeMenu(); }

    int opens = 0;
    int closes = 0;

private:
    PanelState& panel_;
    QMetaObject::Connection connection_;
};

}  // namespace velmora::test
