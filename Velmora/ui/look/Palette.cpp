/*
 * Resolves the named colours for the current appearance: a pinned Light or Dark, or the
 * ColorSchemeWatcher's scheme while following the desktop. Every colour getter goes through
 * dark(), so a single schemeChanged refreshes all bound colours at once.
 */
#include "Velmora/ui/look/Palette.h"

#include "Velmora/ui/look/PaletteValues.h"

namespace velmora {

Palette::Palette(QObject* parent) : QObject(parent) {
    connect(&watcher_, &ColorSchemeWatcher::schemeChanged, this, [this] {
        // A desktop change is forwarded only while following the desktop; with a pinned appearance
        // the colours stay put.
        if (appearance_ == Appearance::FollowDesktop) {
            emit schemeChanged();
        }
    });
}

void Palette::setAppearance(Appearance appearance) {
    if (appearance == appearance_) {
        return;
    }
    // dark() is compared before and after the switch so that schemeChanged fires only when the
    // colours really change. For example, moving from FollowDesktop on a dark desktop to Dark
    // changes the appearance but not the colours.
    const bool wasDark = dark();
    appearance_ = appearance;
    emit appearanceChanged();
    if (dark() != wasDark) {
        emit schemeChanged();
    }
}

bool Palette::dark() const {
    switch (appearance_) {
        case Appearance::Light:
            return false;
        case Appearance::Dark:
            return true;
        case Appearance::FollowDesktop:
            break;
    }
    return watcher_.scheme() == ColorScheme::Dark;
}

QColor Palette::resolve(int name, bool dark) const {
    // QML passes the name as a plain int, so the range is checked before the cast; an integer
    // outside Coral to OnCoral gets a warning and an invalid QColor.
    if (name < static_cast<int>(PaletteColor::Coral) ||
        name > static_cast<int>(PaletteColor::OnCoral)) {
        qWarning("Palette: no colour %d", name);
        return {};
    }
    return paletteColor(static_cast<PaletteColor>(name), dark);
}

QColor Palette::alpha(const QColor& color, qreal opacity) const {
    QColor result = color;
    // Only the alpha changes: an opacity of 0.22 on an opaque fill keeps its red, green and blue
    // and sets alpha to 0.22.
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}

QColor Palette::separator() const {
    return separatorColor(dark());
}

QColor Palette::color(PaletteColor name) const {
    return paletteColor(name, dark());
}

}  // namespace velmora
