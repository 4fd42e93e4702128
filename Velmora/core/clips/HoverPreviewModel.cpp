#include "Velmora/core/clips/HoverPreviewModel.h"

#include <algorithm>
#include <utility>

#include "Velmora/core/clips/ClipLoopPlayer.h"

namespace velmora {

HoverPreviewModel::HoverPreviewModel(std::shared_ptr<platform::Clock> clock,
                                     PlayerFactory makePlayer, QObject* parent)
    : QObject(parent),
      queue_(std::make_unique<MainQueue>(clock)),
      makePlayer_(std::move(makePlayer)) {
    if (!makePlayer_) {
        makePlayer_ = [clock](const std::filesystem::path& movie) {
            return std::make_unique<ClipLoopPlayer>(movie, clock);
        };
    }
}

HoverPreviewModel::~HoverPreviewModel() {
    if (suppress_) {
        suppress_->cancel();
    }
}

FrameFeed* HoverPreviewModel::player() const {
    return loop_.get();
}

void HoverPreviewModel::setHovering(bool on, const QUrl& movie) {
    setHovering(on,
                std::filesystem::path(
                    (movie.isLocalFile() ? movie.toLocalFile() : movie.toString()).toStdString()));
}

void HoverPreviewModel::setHovering(bool on, const std::filesystem::path& movie) {
    hovering_ = on;
    if (on) {
        if (loop_) {
            return;
        }
        loop_ = makePlayer_(movie);
        emit playerChanged();
        return;
    }
    // The pointer left the owner: the pop-out closes and the preview stops, suppression or not.
    setEnlarged(false);
    releasePlayer();
}

void HoverPreviewModel::releasePlayer() {
    if (loop_) {
        // The views let go of the player before it stops and dies.
        std::unique_ptr<ClipLoopPlayer> stopping = std::move(loop_);
        emit playerChanged();
    }
}

void HoverPreviewModel::pop() {
    if (!loop_) {
        return;
    }
    setEnlarged(true);
    setSuppressTap(true);
    if (suppress_) {
        suppress_->cancel();
    }
    // Only the latest pop's timer clears the flag: a cancelled one never runs, so a second pop
    // keeps the suppression for its own full time.
    suppress_ = std::make_shared<platform::WorkItem>([this] {
        suppress_.reset();
        setSuppressTap(false);
    });
    queue_->asyncAfter(kSuppressFor, suppress_);
}

void HoverPreviewModel::setPresented(bool shown) {
    if (shown) {
        setEnlarged(true);
        return;
    }
    if (!suppressTap_) {
        closePopout();
    }
}

void HoverPreviewModel::pressed(bool onPopout) {
    if (!onPopout) {
        setPresented(false);
    }
}

void HoverPreviewModel::ownerHidden() {
    closePopout();
}

void HoverPreviewModel::closePopout() {
    setEnlarged(false);
    // The pointer is on the owner unless the owner went out of sight.
    if (!hovering_) {
        releasePlayer();
    }
}

void HoverPreviewModel::setClock(std::shared_ptr<platform::Clock> clock) {
    if (suppress_) {
        suppress_->cancel();
        suppress_.reset();
    }
    setSuppressTap(false);
    queue_ = std::make_unique<MainQueue>(std::move(clock));
}

QRect HoverPreviewModel::popoutFrame(const QRect& owner, const QRect& panel, const QRect& available,
                                     int margin) {
    // The card's distance from the panel: its window stands kPopoutGap beside the panel.
    const int gap = kPopoutGap + margin;
    const int trailingRoom = available.right() - panel.right();
    const int leadingRoom = panel.left() - available.left();
    // The room one side needs: the gap, the card and the window's margin past it.
    const int needed = gap + kPopoutWidth + margin;
    QRect frame(0, 0, kPopoutWidth, kPopoutHeight);
    if (trailingRoom >= needed || (leadingRoom < needed && trailingRoom >= leadingRoom)) {
        frame.moveLeft(panel.right() + 1 + gap);
    } else {
        frame.moveRight(panel.left() - 1 - gap);
    }
    frame.moveTop(owner.top() + (owner.height() - kPopoutHeight) / 2);
    // The window kept inside the work area, its top-left corner winning.
    const QRect window = frame.adjusted(-margin, -margin, margin, margin);
    const int x =
        std::max(available.left(), std::min(window.left(), available.right() - window.width() + 1));
    const int y =
        std::max(available.top(), std::min(window.top(), available.bottom() - window.height() + 1));
    frame.moveTopLeft(QPoint(x + margin, y + margin));
    return frame;
}

void HoverPreviewModel::setEnlarged(bool enlarged) {
    if (enlarged_ == enlarged) {
        return;
    }
    enlarged_ = enlarged;
    emit enlargedChanged();
}

void HoverPreviewModel::setSuppressTap(bool suppress) {
    if (suppressTap_ == suppress) {
        return;
    }
    suppressTap_ = suppress;
    emit suppressTapChanged();
}

}  // namespace velmora
