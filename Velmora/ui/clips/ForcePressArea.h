#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

#include <memory>

#include "Velmora/core/clips/ForcePress.h"
#include "platform/Clock.h"

namespace velmora {
class MainQueue;
namespace platform {
class WorkItem;
}
}  // namespace velmora

namespace velmora::ui {

// The press area over a clip's thumbnail: reports swell `progress` (0…1), `popped()` once per
// deep press and `clicked()` for a plain press released inside (see ForcePress). A pointer that
// reports pressure drives it by pressure; any other press stands in by holding: after `holdDelay`
// ms the progress rises to 1 over `holdRise` ms, then it pops. The hold runs on the item's clock
// (the real one unless a test gives another).
//
// GUI thread only.
class ForcePressArea : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ForcePressArea)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)
    Q_PROPERTY(int holdDelay READ holdDelay WRITE setHoldDelay NOTIFY holdDelayChanged)
    Q_PROPERTY(int holdRise READ holdRise WRITE setHoldRise NOTIFY holdRiseChanged)

public:
    // How often the hold is looked at while pressed.
    static constexpr platform::Nanos kHoldTick = std::chrono::milliseconds(16);

    explicit ForcePressArea(QQuickItem* parent = nullptr);
    ~ForcePressArea() override;

    [[nodiscard]] qreal progress() const { return progress_; }
    [[nodiscard]] bool pressed() const { return press_.isPressed(); }
    [[nodiscard]] int holdDelay() const;
    void setHoldDelay(int ms);
    [[nodiscard]] int holdRise() const;
    void setHoldRise(int ms);

    // For tests: the clock the hold runs on. Changes take effect with the next press.
    void setClock(std::shared_ptr<platform::Clock> clock);
    // For tests: runs the hold work due on the item's clock.
    void runDue();

signals:
    void progressChanged();
    void pressedChanged();
    void holdDelayChanged();
    void holdRiseChanged();
    void popped();
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void touchEvent(QTouchEvent* event) override;

private:
    void begin();
    void end(bool inside);
    void apply(const ForcePress::Step& step);
    void stopHold();

    std::shared_ptr<platform::Clock> clock_;
    std::unique_ptr<MainQueue> queue_;
    std::shared_ptr<platform::WorkItem> hold_;
    ForcePress press_;
    qreal progress_ = 0;
};

}  // namespace velmora::ui
