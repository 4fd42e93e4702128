#pragma once

#include <QObject>
#include <QRect>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "Velmora/core/pictures/FrameFeed.h"
#include "Velmora/runtime/MainQueue.h"
#include "platform/Clock.h"

namespace velmora {

class ClipLoopPlayer;

// The hover preview of one clip tile or row, owned by that view for its whole life.
//
// idle (no player) --setHovering(true)--> previewing (a ClipLoopPlayer of the movie, published
// as `player`) --pop()--> popped out (`enlarged`). Hovering on again while previewing keeps the
// running player; hovering off releases it at once (a later hover starts the movie from its
// beginning) and closes the pop-out. pop() without a player does nothing.
//
// The pop-out shows beside its owner, so the pointer stays on the owner while the user watches.
// It closes when the pointer leaves the owner, on a press outside it (the preview plays on in the
// owner), and at once when its owner goes out of sight (the panel closes); a press on the pop-out
// itself changes nothing.
//
// A pop sets `suppressTap` for kSuppressFor (so the click that popped the preview does not also
// count as a tap); a second pop during that time starts the time over, and only the latest pop's
// timer clears it. While `suppressTap` is set, a request to close the pop-out (a press outside it)
// is ignored; leaving the owner still closes it.
//
// Main thread only. The timer runs on the clock the model is given.
class HoverPreviewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::FrameFeed* player READ player NOTIFY playerChanged)
    Q_PROPERTY(bool enlarged READ enlarged NOTIFY enlargedChanged)
    Q_PROPERTY(bool suppressTap READ suppressTap NOTIFY suppressTapChanged)

public:
    static constexpr platform::Nanos kSuppressFor = std::chrono::milliseconds(450);

    using PlayerFactory =
        std::function<std::unique_ptr<ClipLoopPlayer>(const std::filesystem::path&)>;

    // makePlayer: null makes ClipLoopPlayers on the same clock.
    explicit HoverPreviewModel(
        std::shared_ptr<platform::Clock> clock = platform::SystemClock::shared(),
        PlayerFactory makePlayer = nullptr, QObject* parent = nullptr);
    ~HoverPreviewModel() override;

    [[nodiscard]] FrameFeed* player() const;
    [[nodiscard]] ClipLoopPlayer* loopPlayer() const { return loop_.get(); }
    [[nodiscard]] bool enlarged() const { return enlarged_; }
    [[nodiscard]] bool suppressTap() const { return suppressTap_; }

    // movie: a local file URL (or a path).
    Q_INVOKABLE void setHovering(bool on, const QUrl& movie);
    void setHovering(bool on, const std::filesystem::path& movie);
    Q_INVOKABLE void pop();
    // The pop-out asks to be shown (true) or closed (false, e.g. after a click outside it).
    Q_INVOKABLE void setPresented(bool shown);
    // A mouse press somewhere while the pop-out shows: on the pop-out itself, or elsewhere (a
    // request to close it).
    Q_INVOKABLE void pressed(bool onPopout);
    // The owner went out of sight: the pop-out closes whatever the suppression.
    Q_INVOKABLE void ownerHidden();

    // Where the 480 × 270 pop-out's card goes, in global coordinates, its window reaching `margin`
    // past it on every side: beside the panel that holds the owner, not over it, the window
    // kPopoutGap from the panel's trailing (right) edge, or from its leading edge when the
    // trailing side has no room, the card level with the owner's centre; the window inside
    // `available` (the work area of the owner's screen). When neither side has room, on the
    // roomier one, kept inside `available` (its top-left corner winning when it is larger).
    static QRect popoutFrame(const QRect& owner, const QRect& panel, const QRect& available,
                             int margin);
    static constexpr int kPopoutWidth = 480;
    static constexpr int kPopoutHeight = 270;
    static constexpr int kPopoutGap = 8;

    // For tests: the clock the suppression timer runs on. Takes effect with the next pop.
    void setClock(std::shared_ptr<platform::Clock> clock);
    // For tests: runs the timer work due on the model's clock.
    void runDue() { queue_->runDue(); }

signals:
    void playerChanged();
    void enlargedChanged();
    void suppressTapChanged();

private:
    void setEnlarged(bool enlarged);
    void setSuppressTap(bool suppress);
    // Closes the pop-out; the player goes too unless the pointer is on the owner.
    void closePopout();
    void releasePlayer();

    std::unique_ptr<MainQueue> queue_;
    PlayerFactory makePlayer_;
    std::unique_ptr<ClipLoopPlayer> loop_;
    bool hovering_ = false;
    bool enlarged_ = false;
    bool suppressTap_ = false;
    std::shared_ptr<platform::WorkItem> suppress_;
};

}  // namespace velmora
