#include "Velmora/ui/clips/PressWatcher.h"

#include <QCoreApplication>
#include <QEvent>

namespace velmora::ui {

PressWatcher::PressWatcher(QObject* parent) : QObject(parent) {}

PressWatcher::~PressWatcher() {
    setActive(false);
}

void PressWatcher::setWindow(QWindow* window) {
    if (window_ != window) {
        window_ = window;
        emit windowChanged();
    }
}

void PressWatcher::setActive(bool active) {
    QCoreApplication* app = QCoreApplication::instance();
    if (active_ == active || app == nullptr) {
        return;
    }
    active_ = active;
    if (active) {
        app->installEventFilter(this);
    } else {
        app->removeEventFilter(this);
    }
    emit activeChanged();
}

bool PressWatcher::eventFilter(QObject* watched, QEvent* event) {
    // A press reaches its window first, then the items in it: the window's stop is the one seen.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        emit pressed(watched == window_.data());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmora::ui
