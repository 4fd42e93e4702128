#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <future>
#include <list>

namespace velmora {
class AppState;
class MainQueue;
}  // namespace velmora

namespace velmora::ui {

// The library's movie import: importClip() copies the chosen file into the clip store off the main
// thread; busy while any import runs. Each import ends with imported(clipId) after the clip list
// was reloaded, or with failed(message).
// Main thread only. Destruction waits for the imports still running.
class ImporterModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    ImporterModel(AppState& state, MainQueue& mainQueue, QObject* parent = nullptr);
    ~ImporterModel() override;

    [[nodiscard]] bool busy() const { return running_ > 0; }

    // Takes a local file URL (or a plain path).
    Q_INVOKABLE void importClip(const QUrl& file);

signals:
    void busyChanged();
    void imported(const QString& clipId);
    void failed(const QString& message);

private:
    AppState& state_;
    MainQueue& mainQueue_;
    int running_ = 0;
    std::list<std::future<void>> imports_;
};

}  // namespace velmora::ui
