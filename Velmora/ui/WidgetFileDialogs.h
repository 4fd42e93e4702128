#pragma once

#include <functional>

#include "Velmora/ui/FileDialogs.h"

namespace velmora::ui {

// FileDialogs as Qt's file dialogs: the desktop's own where the platform theme offers one, else
// Qt's. Each dialog is application-modal, a transient child of the window it is shown above and
// kept on top with it; shown and closed bracket its time on screen (the panel stays open while a
// dialog above it is). Needs a QApplication. Main thread only.
class WidgetFileDialogs final : public FileDialogs {
public:
    struct Hooks {
        std::function<void()> shown;
        std::function<void()> closed;
    };

    explicit WidgetFileDialogs(Hooks hooks = {}) : hooks_(std::move(hooks)) {}

    void chooseFileToOpen(QWindow* parent, const Request& request, Done done) override;
    void chooseFileToSave(QWindow* parent, const Request& request, Done done) override;

private:
    void run(bool save, QWindow* parent, const Request& request, Done done);

    Hooks hooks_;
};

}  // namespace velmora::ui
