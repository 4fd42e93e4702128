/*
 * Feeds mouse and touch input on the thumbnail into a ForcePress state machine and turns each Step
 * it returns into property changes and signals. A press starts the machine and a repeating hold
 * tick on the item's MainQueue. Touch updates from a pressure-capable device drive it further, and
 * a release or a lost grab ends it. All paths share press_, the current hold_ work item and the
 * cached progress_.
 */
#include "Velmora/ui/clips/ForcePressArea.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>

#include "Velmora/runtime/MainQueue.h"

namespace velmora::ui {

namespace {

// Truncates to whole milliseconds; for example, 1.9 ms reads as 1.
int toMs(platform::Nanos nanos) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(nanos).count());
}

}  // namespace

// queue_ is built from clock_, which is declared and therefore initialised before it.
ForcePressArea::ForcePressArea(QQuickItem* parent)
    : QQuickItem(parent),
      clock_(platform::SystemClock::shared()),
      queue_(std::make_unique<MainQueue>(clock_)) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
}

// Cancels any pending hold tick, whose lambda captures this, before the item goes away.
ForcePressArea::~ForcePressArea() {
    stopHold();
}

int ForcePressArea::holdDelay() const {
    return toMs(press_.holdDelay());
}

void ForcePressArea::setHoldDelay(int ms) {
    // Compares against the millisecond reading, so setting the current value emits nothing.
    if (ms == holdDelay()) {
        return;
    }
    // Negative values clamp to 0.
    press_.setHoldDelay(std::chrono::milliseconds(std::max(0, ms)));
    emit holdDelayChanged();
}

int ForcePressArea::holdRise() const {
    return toMs(press_.holdRise());
}

void ForcePressArea::setHoldRise(int ms) {
    if (ms == holdRise()) {
        return;
    }
    press_.setHoldRise(std::chrono::milliseconds(std::max(0, ms)));
    emit holdRiseChanged();
}

// The running hold belongs to the old queue, so it is stopped before that queue is replaced.
void ForcePressArea::setClock(std::shared_ptr<platform::Clock> clock) {
    stopHold();
    clock_ = std::move(clock);
    queue_ = std::make_unique<MainQueue>(clock_);
}

void ForcePressArea::runDue() {
    queue_->runDue();
}

void ForcePressArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    begin();
}

void ForcePressArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Only a release inside the item can count as a click.
    end(contains(event->position()));
}

// A lost grab ends the press as if released outside, so no click follows.
void ForcePressArea::mouseUngrabEvent() {
    end(false);
}

void ForcePressArea::touchEvent(QTouchEvent* event) {
    if (event->points().isEmpty()) {
        return;
    }
    const QEventPoint& point = event->points().constFirst();
    // Pressure is used only when the device reports the capability; otherwise the hold ticks alone
    // drive progress.
    const bool hasPressure =
        event->pointingDevice() != nullptr &&
        event->pointingDevice()->capabilities().testFlag(QInputDevice::Capability::Pressure);
    event->accept();
    switch (point.state()) {
        case QEventPoint::Pressed:
            begin();
            break;
        case QEventPoint::Released:
            // Returns so that a finished press gets no further pressure step.
            end(contains(point.position()));
            return;
        default:
            break;
    }
    if (hasPressure) {
        apply(press_.pressure(ForcePress::stageOfPressure(point.pressure()), point.pressure()));
    }
}

void ForcePressArea::begin() {
    // Stops any earlier hold so that two ticks never run for one press.
    stopHold();
    apply(press_.press(clock_->now()));
    emit pressedChanged();
    hold_ = queue_->every(kHoldTick, [this] { apply(press_.hold(clock_->now())); });
}

void ForcePressArea::end(bool inside) {
    // A second release or ungrab after the press has ended is ignored.
    if (!press_.isPressed()) {
        return;
    }
    stopHold();
    // Release runs before pressedChanged, so listeners already read pressed as false when the
    // step's signals follow.
    const ForcePress::Step step = press_.release(inside);
    emit pressedChanged();
    apply(step);
}

void ForcePressArea::apply(const ForcePress::Step& step) {
    // progressChanged fires only on a real change; a step without progress leaves the value alone.
    if (step.progress && *step.progress != progress_) {
        progress_ = *step.progress;
        emit progressChanged();
    }
    if (step.pop) {
        emit popped();
    }
    if (step.click) {
        emit clicked();
    }
}

void ForcePressArea::stopHold() {
    if (hold_) {
        hold_->cancel();
        hold_.reset();
    }
}

}  // namespace velmora::ui
