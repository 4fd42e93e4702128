#pragma once

#include <QPointer>
#include <QUrl>

#include <memory>

#include "Velmora/shell/PanelSurface.h"

class QQmlEngine;
#include <QQuickItem>
class QQuickWindow;

namespace velmora {

// The floating panel: a frameless, always-on-top tool window that takes the keyboard, hosting the
// panel's root QML item, which fills it. Its natural size is the root's implicit size. Closing it
// only hides it; it lives as long as this object. Without a compositing manager it is opaque and
// cut to rounded corners (radius 13), and the root's property "translucent" is false.
//
// Main thread only; needs a QGuiApplication. The engine must outlive the panel.
class PanelWindow final : public PanelSurface {
    Q_OBJECT

public:
    static constexpr double kCornerRadius = 13;
    // The size before the content has told its own.
    static constexpr int kInitialWidth = 320;
    static constexpr int kInitialHeight = 400;

    PanelWindow(QQmlEngine& engine, const QUrl& root);
    ~PanelWindow() override;

    [[nodiscard]] QSizeF fittingSize() override;
    [[nodiscard]] QRectF frame() const override;
    void resize(const QSizeF& size) override;
    void moveTo(const QPointF& origin) override;
    void present() override;
    void hide() override;
    [[nodiscard]] bool isShown() const override;
    [[nodiscard]] bool textFieldFocused() const override;
    [[nodiscard]] Popups openPopups() const override;
    // The shown windows transient for the panel.
    [[nodiscard]] std::vector<QRectF> besideFrames() const override;
    // Sets the root's property "trayMissing".
    void setTrayMissing(bool missing) override;
    void setKeyMonitor(KeyMonitor monitor) override;
    [[nodiscard]] QWindow* window() override;

    [[nodiscard]] QQuickWindow& quickWindow() const { return *window_; }
    // The hosted root item; null when its QML could not be loaded.
    [[nodiscard]] QQuickItem* root() const { return root_; }

    // Whether a text field of the window's content is being edited.
    [[nodiscard]] static bool isTextField(const QObject* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitRoot();
    // Shows or hides the hosted items with the window.
    void showContent(bool shown);
    // Draws the hidden panel once, off screen.
    void drawAhead();

    const std::unique_ptr<QQuickWindow> window_;
    const bool translucent_;
    QPointer<QQuickItem> root_;
    KeyMonitor keyMonitor_;
};

}  // namespace velmora
