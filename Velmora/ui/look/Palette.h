#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

#include "Velmora/core/screens/PaletteColor.h"
#include "Velmora/ui/look/ColorSchemeWatcher.h"

namespace velmora {

// The named colours for QML, as the singleton `Colors` (Qt Quick has a type of its own named
// Palette): each property is the light or the dark value of its name, and all of them change
// together when the appearance does, so a binding to `Colors.coral` follows the desktop. The
// appearance follows the desktop (ColorSchemeWatcher) unless `appearance` pins it (tests,
// screenshots). Main thread only.
class Palette : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Colors)
    QML_SINGLETON
    Q_PROPERTY(Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY schemeChanged)
    Q_PROPERTY(QColor coral READ coral NOTIFY schemeChanged)
    Q_PROPERTY(QColor coralWash READ coralWash NOTIFY schemeChanged)
    Q_PROPERTY(QColor mint READ mint NOTIFY schemeChanged)
    Q_PROPERTY(QColor mintWash READ mintWash NOTIFY schemeChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY schemeChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY schemeChanged)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY schemeChanged)
    Q_PROPERTY(QColor fill READ fill NOTIFY schemeChanged)
    Q_PROPERTY(QColor panelBackground READ panelBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY schemeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY schemeChanged)
    Q_PROPERTY(QColor border READ border NOTIFY schemeChanged)
    Q_PROPERTY(QColor success READ success NOTIFY schemeChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY schemeChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY schemeChanged)
    Q_PROPERTY(QColor coralInk READ coralInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor mintInk READ mintInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor successInk READ successInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor warningInk READ warningInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor dangerInk READ dangerInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor coralFill READ coralFill NOTIFY schemeChanged)
    Q_PROPERTY(QColor coralFillPressed READ coralFillPressed NOTIFY schemeChanged)
    Q_PROPERTY(QColor onCoral READ onCoral NOTIFY schemeChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY schemeChanged)
public:
    enum class Appearance {
        FollowDesktop,
        Light,
        Dark,
    };
    Q_ENUM(Appearance)

    explicit Palette(QObject* parent = nullptr);

    [[nodiscard]] Appearance appearance() const { return appearance_; }
    void setAppearance(Appearance appearance);
    [[nodiscard]] bool dark() const;

    // The value of a colour name (PaletteColor) in the light or the dark appearance. QML passes
    // `Colors.dark` so that the binding follows a switch.
    Q_INVOKABLE QColor resolve(int name, bool dark) const;
    // A colour at an opacity: "fill at 22 %" is `Colors.alpha(Colors.fill, 0.22)`.
    Q_INVOKABLE QColor alpha(const QColor& color, qreal opacity) const;

    [[nodiscard]] QColor coral() const { return color(PaletteColor::Coral); }
    [[nodiscard]] QColor coralWash() const { return color(PaletteColor::CoralWash); }
    [[nodiscard]] QColor mint() const { return color(PaletteColor::Mint); }
    [[nodiscard]] QColor mintWash() const { return color(PaletteColor::MintWash); }
    [[nodiscard]] QColor textPrimary() const { return color(PaletteColor::TextPrimary); }
    [[nodiscard]] QColor textSecondary() const { return color(PaletteColor::TextSecondary); }
    [[nodiscard]] QColor textTertiary() const { return color(PaletteColor::TextTertiary); }
    [[nodiscard]] QColor fill() const { return color(PaletteColor::Fill); }
    [[nodiscard]] QColor panelBackground() const { return color(PaletteColor::PanelBackground); }
    [[nodiscard]] QColor canvas() const { return color(PaletteColor::Canvas); }
    [[nodiscard]] QColor surface() const { return color(PaletteColor::Surface); }
    [[nodiscard]] QColor border() const { return color(PaletteColor::Border); }
    [[nodiscard]] QColor success() const { return color(PaletteColor::Success); }
    [[nodiscard]] QColor warning() const { return color(PaletteColor::Warning); }
    [[nodiscard]] QColor danger() const { return color(PaletteColor::Danger); }
    [[nodiscard]] QColor coralInk() const { return color(PaletteColor::CoralInk); }
    [[nodiscard]] QColor mintInk() const { return color(PaletteColor::MintInk); }
    [[nodiscard]] QColor successInk() const { return color(PaletteColor::SuccessInk); }
    [[nodiscard]] QColor warningInk() const { return color(PaletteColor::WarningInk); }
    [[nodiscard]] QColor dangerInk() const { return color(PaletteColor::DangerInk); }
    [[nodiscard]] QColor coralFill() const { return color(PaletteColor::CoralFill); }
    [[nodiscard]] QColor coralFillPressed() const { return color(PaletteColor::CoralFillPressed); }
    [[nodiscard]] QColor onCoral() const { return color(PaletteColor::OnCoral); }
    // The desktop's own divider line, which the palette's hairlines are laid over: a shade of the
    // text colour, dark on light and light on dark, so it shows on any panel.
    [[nodiscard]] QColor separator() const;

signals:
    void appearanceChanged();
    void schemeChanged();

private:
    [[nodiscard]] QColor color(PaletteColor name) const;

    ColorSchemeWatcher watcher_;
    Appearance appearance_ = Appearance::FollowDesktop;
};

}  // namespace velmora
