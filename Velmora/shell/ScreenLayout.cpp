/*
 * Builds a snapshot of the desktop's screens from Qt and answers placement's lookups against it.
 * Each lookup falls back to the primary screen, and primaryOrFirst falls back further to the first
 * screen, so a caller gets none only when nothing matches and no usable primary is recorded.
 */
#include "Velmora/shell/ScreenLayout.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora {

ScreenLayout ScreenLayout::current() {
    ScreenLayout layout;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen == primary) {
            // Recorded before the push_back, so the current size is the index the primary's entry
            // is about to take; if no listed screen is the primary, `primary` stays none.
            layout.primary = layout.screens.size();
        }
        layout.screens.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    }
    return layout;
}

std::optional<ScreenLayout::Screen> ScreenLayout::primaryScreen() const {
    // Guards a stale or hand-built index: with two screens, a primary of 2 yields none instead of
    // reading past the end.
    if (!primary || *primary >= screens.size()) {
        return std::nullopt;
    }
    return screens[*primary];
}

std::optional<ScreenLayout::Screen> ScreenLayout::primaryOrFirst() const {
    if (auto main = primaryScreen()) {
        return main;
    }
    if (screens.empty()) {
        return std::nullopt;
    }
    return screens.front();
}

std::optional<ScreenLayout::Screen> ScreenLayout::screenOf(const QRectF& rect) const {
    // Only the centre decides, so a rectangle straddling two screens goes to the one holding its
    // midpoint; where screens overlap, the first listed wins.
    const QPointF centre = rect.center();
    for (const Screen& screen : screens) {
        if (screen.geometry.contains(centre)) {
            return screen;
        }
    }
    return primaryScreen();
}

std::optional<ScreenLayout::Screen> ScreenLayout::firstIntersecting(const QRectF& rect) const {
    for (const Screen& screen : screens) {
        // Tried in list order: the first overlapping screen wins even if another holds more of the
        // rectangle.
        if (screen.geometry.intersects(rect)) {
            return screen;
        }
    }
    return primaryScreen();
}

}  // namespace velmora
