#include "Velmora/ui/WidgetFileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QWindow>

namespace velmora::ui {

void WidgetFileDialogs::chooseFileToOpen(QWindow* parent, const Request& request, Done done) {
    run(false, parent, request, std::move(done));
}

void WidgetFileDialogs::chooseFileToSave(QWindow* parent, const Request& request, Done done) {
    run(true, parent, request, std::move(done));
}

void WidgetFileDialogs::keepSettingsIn(const QString& folder) {
    // The dialogs ask for the user scope's native settings, which are the INI files on Linux.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, folder);
    }
}

QString WidgetFileDialogs::startFolder(bool save, const QString& lastSaveFolder,
                                       const QString& videos, const QString& home) {
    const auto usable = [](const QString& folder) {
        return !folder.isEmpty() && QFileInfo(folder).isDir();
    };
    if (save && usable(lastSaveFolder)) {
        return lastSaveFolder;
    }
    return usable(videos) ? videos : home;
}

void WidgetFileDialogs::run(bool save, QWindow* parent, const Request& request, Done done) {
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilters(request.nameFilters);
    dialog->setDirectory(startFolder(
        save, *lastSaveFolder_, QStandardPaths::writableLocation(QStandardPaths::MoviesLocation),
        QDir::homePath()));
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
        [dialog, save, parentWindow = QPointer<QWindow>(parent), hooks = hooks_,
         last = lastSaveFolder_, done = std::move(done)](int result) {
            const QStringList chosen = dialog->selectedFiles();
            std::optional<QString> path;
            if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty()) {
                path = chosen.first();
                if (save) {
                    *last = QFileInfo(*path).absolutePath();
                }
            }
            // The keyboard goes back to the window the dialog was above: a window manager gives
            // it to no tool window (the panel) of its own accord.
            if (parentWindow && parentWindow->isVisible()) {
                parentWindow->requestActivate();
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
