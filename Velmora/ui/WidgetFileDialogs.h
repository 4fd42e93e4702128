#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "Velmora/ui/FileDialogs.h"

namespace velmora::ui {

// FileDialogs as Qt's file dialogs: the desktop's own where the platform theme offers one, else
// Qt's. Each dialog is application-modal, a transient child of the window it is shown above and
// kept on top with it; shown and closed bracket its time on screen (the panel stays open while a
// dialog above it is). When a dialog closes, that window, still shown, is asked to take the
// keyboard again. An open dialog starts in the user's Videos folder, a save dialog in the folder
// of the file last saved through it. Needs a QApplication. Main thread only.
class WidgetFileDialogs final : public FileDialogs {
public:
    struct Hooks {
        std::function<void()> shown;
        std::function<void()> closed;
    };

    explicit WidgetFileDialogs(Hooks hooks = {}) : hooks_(std::move(hooks)) {}

    void chooseFileToOpen(QWindow* parent, const Request& request, Done done) override;
    void chooseFileToSave(QWindow* parent, const Request& request, Done done) override;

    // Qt's file dialogs remember the folders visited, in "QtProject.conf" of the user's settings
    // folder; from now on they keep it in `folder` instead (for the whole process).
    static void keepSettingsIn(const QString& folder);

    // The folder a dialog starts in: for saving, lastSaveFolder while it exists; else videos
    // while it exists; else home.
    [[nodiscard]] static QString startFolder(bool save, const QString& lastSaveFolder,
                                             const QString& videos, const QString& home);

private:
    void run(bool save, QWindow* parent, const Request& request, Done done);

    Hooks hooks_;
    // The folder of the file last saved; empty before the first.
    const std::shared_ptr<QString> lastSaveFolder_ = std::make_shared<QString>();
};

}  // namespace velmora::ui
