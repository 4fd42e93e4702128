/*
 * Starts clip imports through ClipImporter::importClipAsync, counts the imports still running to
 * drive busy, and handles each outcome on the main queue: a ClipMetadata reloads the shelf and
 * marks the clip new, an exception becomes failed().
 */
#include "Velmora/ui/ImporterModel.h"

#include <QPointer>

#include <exception>
#include <set>
#include <stdexcept>
#include <string>

#include "Velmora/core/model/ClipShelf.h"

namespace velmora::ui {

ImporterModel::ImporterModel(ClipShelf& shelf, MainQueue& mainQueue, QObject* parent)
    : QObject(parent), shelf_(shelf), mainQueue_(mainQueue) {}

ImporterModel::~ImporterModel() = default;

void ImporterModel::importClip(const QUrl& file) {
    // A URL with no scheme, such as "/tmp/a.mov", is not a local file and is used as its string.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty()) {
        emit failed(tr("No file was chosen."));
        return;
    }
    // Finished futures are dropped before a new one is kept.
    imports_.remove_if([](const std::future<void>& each) {
        return each.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // busyChanged fires only on the step from 0 to 1 running imports here, and only on the step
    // back to 0 in finish.
    if (running_++ == 0) {
        emit busyChanged();
    }
    QPointer<ImporterModel> self(this);
    imports_.push_back(ClipImporter::importClipAsync(
        path.toStdString(), mainQueue_,
        [self](ClipImporter::Outcome outcome) {
            // The QPointer drops an outcome that arrives after this model is gone.
            if (self) {
                self->finish(outcome);
            }
        },
        work_));
}

void ImporterModel::finish(const ClipImporter::Outcome& outcome) {
    const auto* clip = std::get_if<ClipMetadata>(&outcome);
    if (clip != nullptr) {
        shelf_.reload();
        std::set<std::string> fresh = shelf_.newClipIds();
        // Added to the existing new ids rather than replacing them, so earlier imports keep their
        // mark.
        fresh.insert(clip->id);
        shelf_.setNewClipIds(std::move(fresh));
    }
    if (--running_ == 0) {
        emit busyChanged();
    }
    if (clip == nullptr) {
        reportFailure(std::get<std::exception_ptr>(outcome));
    }
}

void ImporterModel::reportFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(error.what()));
    } catch (...) {
        emit failed(tr("The movie could not be imported."));
    }
}

}  // namespace velmora::ui
