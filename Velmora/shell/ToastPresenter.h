#pragma once

#include <QObject>
#include <QRectF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Velmora/core/model/ToastEvent.h"
#include "Velmora/shell/ScreenLayout.h"
#include "Velmora/shell/ToastSurface.h"

namespace velmora {

class AppState;
class MainQueue;
class MenuController;

namespace platform {
class WorkItem;
}

// Shows each toast the model sends under the tray icon (above it, for a tray at the bottom
// edge), where the panel anchors; in the main screen's corner where the panel would go when no
// anchor is known. A toast fades
// in over 0.18 s and, after 1.8 s, out again; "Getting a clean camera image…" stays until the next
// toast. A new toast in any state replaces the one shown at once, the newest always wins, and a
// fade-out under way never takes the new one away. While the panel is open the toast goes where it
// covers no part of it (Placement::toastClearOf), and back by the icon once the panel closes. A
// toast the model sends shows on a later turn of the main queue, once the operation that sent it
// is over, so that it is placed for the panel as that operation left it (a switch closes it).
//
// Main thread only (the thread of mainQueue, which must outlive it, like the model).
class ToastPresenter final : public QObject {
    Q_OBJECT

public:
    // Where the tray icon is or was last seen; none when that is unknown.
    using Anchor = std::function<std::optional<QRectF>()>;
    // The open panel's frame; none while it is closed.
    using OpenPanel = std::function<std::optional<QRectF>()>;

    static constexpr double kFadeSeconds = 0.18;
    static constexpr auto kShownFor = std::chrono::milliseconds(1800);
    static constexpr auto kFadeDuration = std::chrono::milliseconds(180);

    // Subscribes to the model's toasts. Throws std::invalid_argument without a surface.
    ToastPresenter(AppState& app, MainQueue& mainQueue, std::unique_ptr<ToastSurface> surface,
                   Anchor anchor, std::function<ScreenLayout()> screens = {});
    ~ToastPresenter() override;

    // Where the panel is while open, for the toast to keep clear of.
    void setOpenPanel(OpenPanel openPanel) { openPanel_ = std::move(openPanel); }
    // Keeps the toast clear of the menu's panel while it is open (setOpenPanel), also a toast
    // shown before the panel opened, and places a toast shown again when the panel closes. The
    // menu is held weakly.
    void keepClearOf(const std::shared_ptr<MenuController>& menu);

    void show(ToastEvent event);
    void placePanel();
    void hide();

    // The event shown or fading out; none while no toast is on screen.
    [[nodiscard]] std::optional<ToastEvent> current() const { return current_; }
    [[nodiscard]] ToastSurface& surface() const { return *surface_; }

private:
    // origin, moved off the open panel.
    [[nodiscard]] QPointF clearOfPanel(const QPointF& origin, const QRectF& available) const;
    void orderOutAfterFade(std::uint64_t generation);

    MainQueue& mainQueue_;
    const std::unique_ptr<ToastSurface> surface_;
    const Anchor anchor_;
    const std::function<ScreenLayout()> screens_;
    OpenPanel openPanel_;
    QSizeF size_;
    std::optional<ToastEvent> current_;
    std::shared_ptr<platform::WorkItem> dismissWork_;
    std::shared_ptr<platform::WorkItem> orderOutWork_;
    // Counts the toasts shown, so that a fade-out ends only the toast it began with.
    std::uint64_t generation_ = 0;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora
