#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <vector>

class QWindow;

namespace velmora {

// The floating panel's window as the menu controller drives it. PanelWindow is the real one (a Qt
// Quick window hosting the panel's root view); tests use a fake.
//
// Main thread only.
class PanelSurface : public QObject {
    Q_OBJECT

public:
    // Gets each key press while set; returns true when it consumed the key.
    using KeyMonitor = std::function<bool(int key)>;

    using QObject::QObject;
    ~PanelSurface() override;

    // The hosted view's natural size once laid out; empty without content.
    [[nodiscard]] virtual QSizeF fittingSize() = 0;
    // The window's frame in global coordinates.
    [[nodiscard]] virtual QRectF frame() const = 0;
    virtual void resize(const QSizeF& size) = 0;
    virtual void moveTo(const QPointF& origin) = 0;
    // Shows the window in front of the others and gives it the keyboard.
    virtual void present() = 0;
    // Hides the window; it is kept for the next opening.
    virtual void hide() = 0;
    [[nodiscard]] virtual bool isShown() const = 0;
    // Whether a text field of the hosted view is being edited.
    [[nodiscard]] virtual bool textFieldFocused() const = 0;
    // What the hosted view shows above itself: a menu, a list or a dialog (any), and whether one
    // of them is a dialog that holds the keyboard and the pointer (modal).
    struct Popups {
        bool any = false;
        bool modal = false;
    };
    [[nodiscard]] virtual Popups openPopups() const { return {}; }
    // The frames of the windows shown beside the panel for it (a clip's pop-out preview), in
    // global coordinates: a press on one of them is a press on the panel.
    [[nodiscard]] virtual std::vector<QRectF> besideFrames() const { return {}; }
    // Whether the desktop has no tray for the icon: the hosted view then tells how the panel
    // comes back.
    virtual void setTrayMissing(bool missing) { (void)missing; }
    // Replaces the key monitor; an empty one removes it.
    virtual void setKeyMonitor(KeyMonitor monitor) = 0;
    // The native window dialogs shown above the panel take as their transient parent; may be null.
    [[nodiscard]] virtual QWindow* window() { return nullptr; }

signals:
    // The hosted view's natural size may have changed.
    void fittingSizeChanged();
    // The window lost the keyboard to another window or application.
    void deactivated();
    // The window system asked to close the window.
    void closeRequested();
};

}  // namespace velmora
