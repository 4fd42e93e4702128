/*
 * Backs the library view: it opens file dialogs for import and export, hands a chosen movie to the
 * ImporterModel, runs exports through ClipExporter::exportMovieAsync, and keeps one failure text
 * that each new request clears. After either dialog closes, the control that opened it gets the
 * keyboard back once its window is active again. Import state comes from the importer and export
 * state from a count of exports in flight; the remaining methods forward grid sizes and tile looks
 * from the core to QML.
 */
#include "Velmora/ui/LibraryModel.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Velmora/core/clips/ClipExporter.h"
#include "Velmora/core/clips/ClipImporter.h"
#include "Velmora/core/clips/LibraryGrid.h"
#include "Velmora/core/clips/LibraryTileLook.h"
#include "Velmora/core/model/ClipShelf.h"
#include "Velmora/core/model/ClipStore.h"
#include "Velmora/ui/FileDialogs.h"
#include "Velmora/ui/ImporterModel.h"
#include "platform/Log.h"

namespace velmora::ui {

namespace {

const platform::Log& log() {
    // A function-local static, made on first use and shared by every call.
    static const platform::Log instance("com.qelvarn.velmora", "library");
    return instance;
}

// "Movies (*.mov *.MOV ...)": the importer's extensions in both cases, since the dialogs match
// names case-sensitively.
QString movieFilter() {
    // For extensions "mov" and "mp4" the filter reads "Movies (*.mov *.MOV *.mp4 *.MP4)"; mixed
    // case such as "*.Mov" is not added.
    QStringList patterns;
    for (const std::string& extension : ClipImporter::movieFileExtensions()) {
        const QString lower = QStringLiteral("*.") + QString::fromStdString(extension);
        patterns << lower << lower.toUpper();
    }
    return QObject::tr("Movies (%1)").arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace

LibraryModel::LibraryModel(const ClipShelf& shelf, const ClipStore& store, MainQueue& mainQueue,
                           ImporterModel& importer, QObject* parent)
    : QObject(parent), shelf_(shelf), store_(store), mainQueue_(mainQueue), importer_(importer) {
    connect(&importer_, &ImporterModel::busyChanged, this, &LibraryModel::importingChanged);
    // Import failures are logged and shown with the "Import failed:" prefix; busy is forwarded
    // unchanged as importingChanged.
    connect(&importer_, &ImporterModel::failed, this, [this](const QString& message) {
        log().error("import failed: " + message.toStdString());
        setFailure(tr("Import failed: %1").arg(message));
    });
}

LibraryModel::~LibraryModel() = default;

bool LibraryModel::importing() const {
    return importer_.busy();
}

void LibraryModel::importVideo(QObject* from) {
    // Without a dialogs object the request does nothing, so no failure is shown either.
    if (!dialogs_) {
        return;
    }
    const FileDialogs::Request request{
        .title = tr("Import a video"),
        .nameFilters = {movieFilter()},
        .proposedName = {},
        .defaultSuffix = {},
    };
    QPointer<LibraryModel> self(this);
    const QPointer<QQuickItem> opener(qobject_cast<QQuickItem*>(from));
    // The reason is read now, while the control still holds the keyboard, so the keyboard can be
    // given back with the same reason.
    const Qt::FocusReason reason = focusReasonOf(from);
    dialogs_->chooseFileToOpen(windowOf(from), request,
                               [self, opener, reason](std::optional<QString> path) {
                                   // The keyboard goes back even on cancel and after this model is
                                   // gone, since it needs only the opener.
                                   giveKeyboardBack(opener, reason);
                                   if (!self || !path) {
                                       return;
                                   }
                                   // The previous failure is cleared only when a file was actually
                                   // chosen.
                                   self->setFailure({});
                                   self->importer_.importClip(QUrl::fromLocalFile(*path));
                               });
}

void LibraryModel::exportClip(const QString& clipId, QObject* from) {
    if (!dialogs_) {
        return;
    }
    const FileDialogs::Request request{
        .title = tr("Export clip"),
        .nameFilters = {tr("QuickTime movie (*.mov)")},
        .proposedName = exportFileName(clipId),
        .defaultSuffix = QStringLiteral("mov"),
    };
    QPointer<LibraryModel> self(this);
    const QPointer<QQuickItem> opener(qobject_cast<QQuickItem*>(from));
    const Qt::FocusReason reason = focusReasonOf(from);
    dialogs_->chooseFileToSave(windowOf(from), request,
                               [self, clipId, opener, reason](std::optional<QString> path) {
                                   giveKeyboardBack(opener, reason);
                                   if (self && path) {
                                       self->startExport(clipId, *path);
                                   }
                               });
}

void LibraryModel::startExport(const QString& clipId, const QString& destination) {
    setFailure({});
    // The clip is looked up when the save dialog closes, so one removed while the dialog was open
    // is reported instead of exported.
    const auto clip = shelf_.clip(clipId.toStdString());
    if (!clip) {
        log().error("export failed: no clip " + clipId.toStdString());
        setFailure(tr("Export failed: the clip is no longer in the library."));
        return;
    }
    // A copy with hasLoopVariant flipped yields the path of the clip's other movie.
    ClipMetadata other = *clip;
    other.hasLoopVariant = !other.hasLoopVariant;
    // Both of the clip's movies stay untouched, whichever one is exported.
    std::vector<std::filesystem::path> keep{store_.playbackURL(*clip), store_.playbackURL(other)};
    const std::filesystem::path movie = store_.playbackURL(*clip);
    const std::filesystem::path target = destination.toStdString();

    // Finished futures are dropped first, so the list holds only exports that may still run.
    running_.remove_if([](const std::future<void>& each) {
        return each.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // exportingChanged fires on the step from 0 to 1 running exports here and on the step from 1
    // to 0 in the callback.
    if (exports_++ == 0) {
        emit exportingChanged();
    }
    QPointer<LibraryModel> self(this);
    running_.push_back(ClipExporter::exportMovieAsync(
        movie, target, std::move(keep), mainQueue_,
        [self, movie, target](std::optional<std::string> error) {
            // The failure is logged even when this model is gone; only the count and the failure
            // text need it.
            if (error) {
                log().error("export of " + movie.string() + " to " + target.string() +
                            " failed: " + *error);
            }
            if (!self) {
                return;
            }
            if (--self->exports_ == 0) {
                emit self->exportingChanged();
            }
            if (error) {
                self->setFailure(tr("Export failed: %1").arg(QString::fromStdString(*error)));
            }
        }));
}

void LibraryModel::setFailure(const QString& failure) {
    if (failure_ != failure) {
        failure_ = failure;
        emit failureChanged();
    }
}

QWindow* LibraryModel::windowOf(QObject* from) {
    if (auto* item = qobject_cast<QQuickItem*>(from)) {
        return item->window();
    }
    // A QWindow is used as given; anything else, null included, gives no parent window.
    return qobject_cast<QWindow*>(from);
}

Qt::FocusReason LibraryModel::focusReasonOf(const QObject* from) {
    // Qt Quick's controls tell why they have the keyboard; other items do not.
    const QVariant reason = from != nullptr ? from->property("focusReason") : QVariant();
    // A control's stored reason is cast back from its int value; items without the property give
    // OtherFocusReason.
    return reason.isValid() ? static_cast<Qt::FocusReason>(reason.toInt()) : Qt::OtherFocusReason;
}

void LibraryModel::giveKeyboardBack(const QPointer<QQuickItem>& opener, Qt::FocusReason reason) {
    QQuickWindow* window = opener ? opener->window() : nullptr;
    if (window == nullptr) {
        return;
    }
    const auto give = [opener, reason] {
        // An opener hidden or destroyed while the dialog was open does not take the keyboard.
        if (opener && opener->isVisible()) {
            opener->forceActiveFocus(reason);
        }
    };
    if (window->isActive()) {
        give();
        return;
    }
    // Given before the window is active again, the keyboard would come back for the window's
    // activation, and a ring that showed would not.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        connect(window, &QWindow::activeChanged, opener.data(), [window, connection, give] {
            // The slot runs on every activeChanged; the connection sits in a shared pointer so it
            // can disconnect itself on the first change to active, and with opener as context it
            // also ends if the opener is destroyed first.
            if (window->isActive()) {
                disconnect(*connection);
                give();
            }
        });
}

QString LibraryModel::exportFileName(const QString& clipId) {
    return QString::fromStdString(ClipExporter::proposedFileName(clipId.toStdString()));
}

int LibraryModel::columnCount(double width) {
    // Column count and width come straight from LibraryGrid for the given view width.
    return LibraryGrid::columnCount(width);
}

double LibraryModel::columnWidth(double width) {
    return LibraryGrid::columnWidth(width);
}

QVariantMap LibraryModel::tileLook(bool active, bool isNew, bool pinned, bool processing,
                                   bool hovering, bool renaming, bool canRestyle, bool focused) {
    const LibraryTileLook look = LibraryTileLook::of({.active = active,
                                                      .isNew = isNew,
                                                      .pinned = pinned,
                                                      .processing = processing,
                                                      .hovering = hovering,
                                                      .focused = focused,
                                                      .renaming = renaming,
                                                      .canRestyle = canRestyle});
    // Each flag of the look becomes an entry of the same name for QML.
    return {
        {QStringLiteral("coralBorder"), look.coralBorder},
        {QStringLiteral("loopingIcon"), look.loopingIcon},
        {QStringLiteral("newBadge"), look.newBadge},
        {QStringLiteral("pinBadge"), look.pinBadge},
        {QStringLiteral("pinItemUnpins"), look.pinItemUnpins},
        {QStringLiteral("processingLayer"), look.processingLayer},
        {QStringLiteral("forceTouch"), look.forceTouch},
        {QStringLiteral("hoverControls"), look.hoverControls},
        {QStringLiteral("processingRow"), look.processingRow},
        {QStringLiteral("styleMenu"), look.styleMenu},
        {QStringLiteral("styleSubmenu"), look.styleSubmenu},
        {QStringLiteral("nameField"), look.nameField},
        {QStringLiteral("previewOnHover"), look.previewOnHover},
    };
}

}  // namespace velmora::ui
