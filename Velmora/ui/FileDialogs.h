#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWindow;

namespace velmora::ui {

// The desktop's dialogs for choosing a file to open or a place to save one. The library asks
// through this interface so that tests answer in place of a person.
// Main thread only.
class FileDialogs {
public:
    struct Request {
        QString title;
        // Name filters as Qt writes them: "Movies (*.mov *.mp4)".
        QStringList nameFilters;
        // Saving: the file name proposed in the dialog and the suffix added to a name without one.
        QString proposedName;
        QString defaultSuffix;
    };
    // The chosen file's local path, or none when the dialog was cancelled.
    using Done = std::function<void(std::optional<QString> path)>;

    virtual ~FileDialogs() = default;

    // Shows the dialog above parent (its transient parent; none for a free window) and returns;
    // done runs once, on the main thread, when the dialog closes.
    virtual void chooseFileToOpen(QWindow* parent, const Request& request, Done done) = 0;
    virtual void chooseFileToSave(QWindow* parent, const Request& request, Done done) = 0;
};

}  // namespace velmora::ui
