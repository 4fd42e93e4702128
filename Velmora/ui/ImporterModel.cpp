#include "Velmora/ui/ImporterModel.h"

#include <QPointer>

#include <exception>
#include <stdexcept>

#include "Velmora/core/clips/ClipImporter.h"
#include "Velmora/core/model/AppState.h"

namespace velmora::ui {

ImporterModel::ImporterModel(AppState& state, MainQueue& mainQueue, QObject* parent)
    : QObject(parent), state_(state), mainQueue_(mainQueue) {}

ImporterModel::~ImporterModel() = default;

void ImporterModel::importClip(const QUrl& file) {
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty()) {
        emit failed(tr("No file was chosen."));
        return;
    }
    // Finished futures are dropped before a new one is kept.
    imports_.remove_if([](const std::future<void>& each) {
        return each.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (running_++ == 0) {
        emit busyChanged();
    }
    QPointer<ImporterModel> self(this);
    imports_.push_back(ClipImporter::importClipAsync(
        path.toStdString(), mainQueue_, [self](ClipImporter::Outcome outcome) {
            if (!self) {
                return;
            }
            if (--self->running_ == 0) {
                emit self->busyChanged();
            }
            if (const auto* clip = std::get_if<ClipMetadata>(&outcome)) {
                self->state_.reloadClips();
                emit self->imported(QString::fromStdString(clip->id));
                return;
            }
            try {
                std::rethrow_exception(std::get<std::exception_ptr>(outcome));
            } catch (const std::exception& error) {
                emit self->failed(QString::fromUtf8(error.what()));
            }
        }));
}

}  // namespace velmora::ui
