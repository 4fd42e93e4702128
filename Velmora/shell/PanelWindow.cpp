#include "Velmora/shell/PanelWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>

#include "Velmora/shell/QuickHost.h"

namespace velmora {

PanelSurface::~PanelSurface() = default;

PanelWindow::PanelWindow(QQmlEngine& engine, const QUrl& root)
    : window_(std::make_unique<QQuickWindow>()), translucent_(QuickHost::translucencyAvailable()) {
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window_->setTitle(QStringLiteral("Velmora"));
    window_->resize(kInitialWidth, kInitialHeight);
    QuickHost::prepareSurface(*window_, translucent_,
                              QGuiApplication::palette().color(QPalette::Window));
    window_->installEventFilter(this);
    root_ = QuickHost::load(engine, root, *window_);
    QuickHost::tellTranslucency(root_, translucent_);
    showContent(false);
    if (root_) {
        connect(root_, &QQuickItem::implicitWidthChanged, this, &PanelSurface::fittingSizeChanged);
        connect(root_, &QQuickItem::implicitHeightChanged, this, &PanelSurface::fittingSizeChanged);
    }
    const auto resized = [this] {
        fitRoot();
        QuickHost::applyShape(*window_, translucent_, kCornerRadius);
    };
    connect(window_.get(), &QWindow::widthChanged, this, resized);
    connect(window_.get(), &QWindow::heightChanged, this, resized);
    connect(window_.get(), &QWindow::activeChanged, this, [this] {
        if (!window_->isActive() && window_->isVisible()) {
            emit deactivated();
        }
    });
    resized();
    // Once the program has started: the first opening then only shows what was drawn.
    QTimer::singleShot(0, this, [this] { drawAhead(); });
}

void PanelWindow::drawAhead() {
    if (!root_ || window_->isVisible()) {
        return;
    }
    // A hidden window can be drawn into an image: its items are polished and their scene
    // built (text shaped, pictures uploaded) before the first click rather than after it.
    showContent(true);
    resize(fittingSize());
    (void)window_->grabWindow();
    showContent(false);
}

PanelWindow::~PanelWindow() {
    window_->removeEventFilter(this);
    delete root_;
}

void PanelWindow::fitRoot() {
    if (root_) {
        root_->setSize(QSizeF(window_->width(), window_->height()));
    }
}

QSizeF PanelWindow::fittingSize() {
    if (!root_) {
        return {};
    }
    root_->ensurePolished();
    return {root_->implicitWidth(), root_->implicitHeight()};
}

QRectF PanelWindow::frame() const {
    return QRectF(window_->geometry());
}

void PanelWindow::resize(const QSizeF& size) {
    window_->resize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void PanelWindow::moveTo(const QPointF& origin) {
    window_->setPosition(int(std::round(origin.x())), int(std::round(origin.y())));
}

void PanelWindow::present() {
    showContent(true);
    QuickHost::askToStayOffTaskbar(*window_);
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void PanelWindow::hide() {
    // The content first, while the panel is still shown: the windows it shows beside the panel (a
    // clip's pop-out) close with it, and a window transient for a hidden one can no longer hide.
    showContent(false);
    window_->hide();
}

void PanelWindow::showContent(bool shown) {
    // A hidden window's items still count as visible, so their animations (a spinner, a pulse)
    // would tick the main thread at the display's rate for nothing: hidden with the window, they
    // stop.
    if (root_) {
        root_->setVisible(shown);
    }
}

bool PanelWindow::isShown() const {
    return window_->isVisible();
}

bool PanelWindow::isTextField(const QObject* item) {
    return item != nullptr &&
           (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

bool PanelWindow::textFieldFocused() const {
    return isTextField(window_->activeFocusItem());
}

PanelSurface::Popups PanelWindow::openPopups() const {
    // Open popups show their items in the window's overlay layer; each item's owner is its popup.
    // A tooltip is no popup the user deals with: it takes neither Escape nor clicks.
    Popups open;
    for (const QQuickItem* layer : window_->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) {
            continue;
        }
        for (const QQuickItem* item : layer->childItems()) {
            const QObject* popup = item->parent();
            if (item->isVisible() && popup != nullptr && popup->inherits("QQuickPopup") &&
                !popup->inherits("QQuickToolTip")) {
                open.any = true;
                open.modal = open.modal || popup->property("modal").toBool();
            }
        }
    }
    return open;
}

std::vector<QRectF> PanelWindow::besideFrames() const {
    std::vector<QRectF> frames;
    for (const QWindow* other : QGuiApplication::topLevelWindows()) {
        if (other->isVisible() && other->transientParent() == window_.get()) {
            frames.emplace_back(other->geometry());
        }
    }
    return frames;
}

void PanelWindow::setTrayMissing(bool missing) {
    if (root_ && root_->metaObject()->indexOfProperty("trayMissing") >= 0) {
        root_->setProperty("trayMissing", missing);
    }
}

void PanelWindow::setKeyMonitor(KeyMonitor monitor) {
    keyMonitor_ = std::move(monitor);
}

QWindow* PanelWindow::window() {
    return window_.get();
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        if (event->type() == QEvent::Close) {
            // The panel is never destroyed; closing it is the controller's business.
            event->ignore();
            emit closeRequested();
            return true;
        }
        if (event->type() == QEvent::KeyPress && keyMonitor_) {
            // Copied: the monitor may replace itself.
            const KeyMonitor monitor = keyMonitor_;
            return monitor(static_cast<QKeyEvent*>(event)->key());
        }
    }
    return PanelSurface::eventFilter(watched, event);
}

}  // namespace velmora
