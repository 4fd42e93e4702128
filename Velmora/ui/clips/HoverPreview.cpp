/*
 * Computes the pop-out card's frame for a QML item from the item's global rectangle, its window's
 * frame and the screen's work area, all handed to popoutFrame.
 */
#include "Velmora/ui/clips/HoverPreview.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace velmora::ui {

QRect HoverPreview::popoutFrameFor(QQuickItem* owner, int margin) const {
    QQuickWindow* window = owner ? owner->window() : nullptr;
    if (!window) {
        return {};
    }
    const QRectF ownerRect(owner->mapToGlobal(QPointF(0, 0)), owner->size());
    const QScreen* screen = window->screen();
    // With no screen, the window's own frame stands in for the work area.
    const QRect available = screen ? screen->availableGeometry() : window->frameGeometry();
    return popoutFrame(ownerRect.toAlignedRect(), window->frameGeometry(), available, margin);
}

}  // namespace velmora::ui
