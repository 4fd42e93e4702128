#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <future>
#include <list>
#include <memory>

class QQuickItem;
class QWindow;

namespace velmora {
class ClipShelf;
class ClipStore;
class MainQueue;
}  // namespace velmora

namespace velmora::ui {

class FileDialogs;
class ImporterModel;

// The library screen's operations and rules: importing a movie and exporting a clip's movie
// through the file dialogs, the grid's columns and each tile's look. The work outlives the
// screen: a dialog, an import or an export that ends after the screen is gone still reaches the
// model. A failed import or export is logged and left in failure, one short line the screen
// shows, until the next import or export starts.
//
// Without file dialogs (setFileDialogs) importVideo and exportClip do nothing.
// Main thread only; the shelf, the store, the main queue and the importer must outlive it.
// Destruction waits for the exports still running.
class LibraryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

public:
    LibraryModel(const ClipShelf& shelf, const ClipStore& store, MainQueue& mainQueue,
                 ImporterModel& importer, QObject* parent = nullptr);
    ~LibraryModel() override;

    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { dialogs_ = std::move(dialogs); }

    // From the moment a file was chosen until the import ends.
    [[nodiscard]] bool importing() const;
    // From the moment a destination was chosen until the copy ends.
    [[nodiscard]] bool exporting() const { return exports_ > 0; }
    [[nodiscard]] const QString& failure() const { return failure_; }

    // Asks for a movie above the window of `from` (an item or a window) and imports it. When the
    // dialog closes, an item `from` takes the keyboard again, as it had it, once its window has.
    Q_INVOKABLE void importVideo(QObject* from = nullptr);
    // Asks where to save the clip's playback movie (its loop variant when it has one) and copies
    // it there; `from` as for importVideo.
    Q_INVOKABLE void exportClip(const QString& clipId, QObject* from = nullptr);

    // "Velmora-<first 8 characters of the id>.mov".
    Q_INVOKABLE static QString exportFileName(const QString& clipId);
    // The grid's columns and their width for the grid's whole width.
    Q_INVOKABLE static int columnCount(double width);
    Q_INVOKABLE static double columnWidth(double width);
    // A tile's look (LibraryTileLook's fields by name) for its clip's flags and its own state.
    Q_INVOKABLE static QVariantMap tileLook(bool active, bool isNew, bool pinned, bool processing,
                                            bool hovering, bool renaming, bool canRestyle,
                                            bool focused = false);

signals:
    void importingChanged();
    void exportingChanged();
    void failureChanged();

private:
    void setFailure(const QString& failure);
    void startExport(const QString& clipId, const QString& destination);
    static QWindow* windowOf(QObject* from);
    // Gives the keyboard back to the control that opened a dialog once its window is active.
    static void giveKeyboardBack(const QPointer<QQuickItem>& opener, Qt::FocusReason reason);
    // The reason the control has the keyboard for (its ring shows for Tab's), or Other.
    static Qt::FocusReason focusReasonOf(const QObject* from);

    const ClipShelf& shelf_;
    const ClipStore& store_;
    MainQueue& mainQueue_;
    ImporterModel& importer_;
    std::shared_ptr<FileDialogs> dialogs_;
    QString failure_;
    int exports_ = 0;
    std::list<std::future<void>> running_;
};

}  // namespace velmora::ui
