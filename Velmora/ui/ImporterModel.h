#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <future>
#include <list>

#include "Velmora/core/clips/ClipImporter.h"

namespace velmora {
class ClipShelf;
class MainQueue;
}  // namespace velmora

namespace velmora::ui {

// The library's movie import: importClip() copies the chosen file into the clip store off the main
// thread; busy while any import runs. An import that succeeds reloads the clip list and marks the
// clip new; one that fails ends with failed(message). busy turns false once the last import has
// ended, before failed().
// Main thread only; the shelf and the main queue must outlive it. Destruction waits for the imports
// still running.
class ImporterModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    ImporterModel(ClipShelf& shelf, MainQueue& mainQueue, QObject* parent = nullptr);
    ~ImporterModel() override;

    [[nodiscard]] bool busy() const { return running_ > 0; }

    // Takes a local file URL (or a plain path).
    Q_INVOKABLE void importClip(const QUrl& file);

    // What an import does off the main thread; ClipImporter::importClip unless a test says
    // otherwise.
    void setWork(ClipImporter::Work work) { work_ = std::move(work); }

signals:
    void busyChanged();
    void failed(const QString& message);

private:
    void finish(const ClipImporter::Outcome& outcome);
    void reportFailure(const std::exception_ptr& failure);

    ClipShelf& shelf_;
    MainQueue& mainQueue_;
    ClipImporter::Work work_ = &ClipImporter::importClip;
    int running_ = 0;
    std::list<std::future<void>> imports_;
};

}  // namespace velmora::ui
