#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

#include "Velmora/shell/OutsideClickSource.h"
#include "Velmora/shell/PanelSurface.h"
#include "Velmora/shell/ScreenLayout.h"
#include "Velmora/shell/StatusItem.h"
#include "Velmora/shell/ToastSurface.h"

// Test doubles of the shell's windows and event sources: they remember what they were told and
// let the test play the desktop.
namespace velmora::test {

class FakeStatusItem final : public StatusItem {
public:
    std::optional<QRectF> rect;
    bool tray = true;
    QString name;
    std::optional<QColor> tint;
    int iconSets = 0;
    int tintSets = 0;
    int pulseStarts = 0;
    bool pulsing = false;

    [[nodiscard]] std::optional<QRectF> screenRect() const override { return rect; }
    [[nodiscard]] bool hasTray() const override { return tray; }
    [[nodiscard]] QString iconName() const override { return name; }
    void setIcon(const QString& n) override {
        name = n;
        ++iconSets;
    }
    void setTint(std::optional<QColor> t) override {
        tint = t;
        ++tintSets;
    }
    [[nodiscard]] bool isPulsing() const override { return pulsing; }
    void startPulse() override {
        pulsing = true;
        ++pulseStarts;
    }
    void stopPulse() override { pulsing = false; }
    // Emits triggered with the pointer position, as a click on the tray icon does.
    void click(QPointF pointer) { emit triggered(pointer); }
    // A tray came and took the icon.
    void trayCame() {
        // Set before the signal, so a listener that asks hasTray() while handling trayChanged
        // already sees true.
        tray = true;
        emit trayChanged();
    }
};

class FakePanel final : public PanelSurface {
public:
    QSizeF fitting;
    QRectF geometry{0, 0, 320, 400};
    std::vector<QPointF> moves;
    int presents = 0;
    int fittingAsks = 0;
    bool shown = false;
    bool editing = false;
    bool trayMissing = false;
    Popups popups;
    std::vector<QRectF> beside;
    KeyMonitor monitor;

    // Counts every ask and returns `fitting`, which stays 0 x 0 until the test sets it.
    [[nodiscard]] QSizeF fittingSize() override {
        ++fittingAsks;
        return fitting;
    }
    [[nodiscard]] QRectF frame() const override { return geometry; }
    // Keeps the top-left corner; only moveTo is recorded in `moves`, so a resize never appears
    // there.
    void resize(const QSizeF& size) override { geometry.setSize(size); }
    void moveTo(const QPointF& origin) override {
        geometry.moveTopLeft(origin);
        moves.push_back(origin);
    }
    void present() override {
        shown = true;
        ++presents;
    }
    void hide() override { shown = false; }
    [[nodiscard]] bool isShown() const override { return shown; }
    [[nodiscard]] bool textFieldFocused() const override { return editing; }
    [[nodiscard]] Popups openPopups() const override { return popups; }
    [[nodiscard]] std::vector<QRectF> besideFrames() const override { return beside; }
    void setKeyMonitor(KeyMonitor m) override { monitor = std::move(m); }
    void setTrayMissing(bool missing) override { trayMissing = missing; }
    // A key press in the panel: whether the monitor consumed it.
    bool press(int key) {
        // The copy keeps the callable alive even if it replaces the monitor through setKeyMonitor
        // while it runs; with no monitor set the press is not consumed.
        const KeyMonitor m = monitor;
        return m && m(key);
    }
    void settleContent() { emit fittingSizeChanged(); }
    void loseKeyboard() { emit deactivated(); }
};

class FakeClicks final : public OutsideClickSource {
public:
    bool refuse = false;
    int starts = 0;
    int stops = 0;
    Handler handler;

    bool start(Handler h) override {
        // A refused start neither counts nor keeps the handler, so active() stays false.
        if (refuse) {
            return false;
        }
        ++starts;
        handler = std::move(h);
        return true;
    }
    void stop() override {
        // Counts even without a prior start; clearing the handler makes later press() calls do
        // nothing.
        ++stops;
        handler = nullptr;
    }
    [[nodiscard]] bool active() const { return static_cast<bool>(handler); }
    void press(QPointF at) {
        // Same copy as in FakePanel::press, so a handler that calls stop() does not destroy itself
        // mid-call.
        if (const Handler h = handler) {
            h(at);
        }
    }
};

class FakeToastSurface final : public ToastSurface {
public:
    struct Fade {
        double opacity;
        double seconds;
    };
    QSizeF contentSize{300, 40};
    std::optional<ToastEvent> content;
    QPointF origin;
    QSizeF size;
    bool onScreen = false;
    int ordersOut = 0;
    std::vector<Fade> fades;

    QSizeF setContent(ToastEvent event) override {
        content = event;
        // The event's content is ignored for sizing: every toast measures contentSize, 300 x 40
        // unless the test changes it.
        return contentSize;
    }
    void setFrame(const QPointF& o, const QSizeF& s) override {
        origin = o;
        size = s;
    }
    void orderFront() override { onScreen = true; }
    void orderOut() override {
        onScreen = false;
        ++ordersOut;
    }
    // Only recorded; onScreen and the frame stay as they were.
    void fadeTo(double opacity, double seconds) override { fades.push_back({opacity, seconds}); }
};

// One 1280 x 800 screen; `available` leaves room for a tray strut.
inline ScreenLayout oneScreen(QRectF available = {0, 0, 1280, 800}) {
    // With available = {0, 0, 1280, 770}, a 30-pixel strip at the bottom is left to the tray
    // strut.
    return ScreenLayout{{{QRectF(0, 0, 1280, 800), available}}, 0};
}

}  // namespace velmora::test
