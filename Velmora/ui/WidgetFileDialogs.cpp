#include "Velmora/ui/WidgetFileDialogs.h"

#include <QFileDialog>
#include <QPointer>
#include <QWindow>

namespace velmora::ui {

void WidgetFileDialogs::chooseFileToOpen(QWindow* parent, const Request& request, Done done) {
    run(false, parent, request, std::move(done));
}

void WidgetFileDialogs::chooseFileToSave(QWindow* parent, const Request& request, Done done) {
    run(true, parent, request, std::move(done));
}

void WidgetFileDialogs::run(bool save, QWindow* parent, const Request& request, Done done) {
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilters(request.nameFilters);
    if (save) {
        dialog->setDefaultSuffix(request.defaultSuffix);
        dialog->selectFile(request.proposedName);
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    // The panel floats above other windows; a dialog over it must too, or it opens behind.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    if (parent != nullptr) {
        (void)dialog->winId();  // makes the window, whose transient parent is set next
        dialog->windowHandle()->setTransientParent(parent);
    }
    QObject::connect(
        dialog, &QFileDialog::finished, dialog,
        [dialog, hooks = hooks_, done = std::move(done)](int result) {
            const QStringList chosen = dialog->selectedFiles();
            std::optional<QString> path;
            if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty()) {
                path = chosen.first();
            }
            if (hooks.closed) {
                hooks.closed();
            }
            done(path);
        });
    dialog->show();
    if (hooks_.shown) {
        hooks_.shown();
    }
}

}  // namespace velmora::ui
