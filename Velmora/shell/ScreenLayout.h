#pragma once

#include <QRectF>

#include <optional>
#include <vector>

namespace velmora {

// The screens as placement sees them, in Qt's global coordinates (logical pixels, y down).
// `available` is the screen's geometry without panels and docks (the "visible frame").
struct ScreenLayout {
    struct Screen {
        QRectF geometry;
        QRectF available;
        bool operator==(const Screen&) const = default;
    };
    std::vector<Screen> screens;
    // Index of the primary screen in `screens`; none when there is none.
    std::optional<std::size_t> primary;

    bool operator==(const ScreenLayout&) const = default;

    // The desktop's screens now. Main thread only (needs a QGuiApplication).
    [[nodiscard]] static ScreenLayout current();

    // The primary screen, else the first one; none without screens.
    [[nodiscard]] std::optional<Screen> primaryOrFirst() const;
    // The primary screen only.
    [[nodiscard]] std::optional<Screen> primaryScreen() const;
    // The screen holding the rectangle's centre, else the primary screen.
    [[nodiscard]] std::optional<Screen> screenOf(const QRectF& rect) const;
    // The first screen whose geometry intersects the rectangle, else the primary screen.
    [[nodiscard]] std::optional<Screen> firstIntersecting(const QRectF& rect) const;
};

}  // namespace velmora
