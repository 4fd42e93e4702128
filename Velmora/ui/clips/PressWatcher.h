#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QWindow>

namespace velmora::ui {

// Reports every mouse press the program's windows receive while active, and whether it landed on
// the watched window: the pop-out preview learns of a press outside it this way, wherever in the
// program it falls.
//
//   PressWatcher { window: popout; active: popout.visible; onPressed: (onWindow) => ... }
//
// GUI thread only.
class PressWatcher : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PressWatcher)
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit PressWatcher(QObject* parent = nullptr);
    ~PressWatcher() override;

    [[nodiscard]] QWindow* window() const { return window_; }
    void setWindow(QWindow* window);
    [[nodiscard]] bool active() const { return active_; }
    void setActive(bool active);

signals:
    void windowChanged();
    void activeChanged();
    void pressed(bool onWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> window_;
    bool active_ = false;
};

}  // namespace velmora::ui
