/*
 * Exercises the widget-based file dialogs. First the start-folder rule is checked as a plain
 * function over a table of sandbox folders. Then real QFileDialog windows are opened, found among
 * the top-level widgets and closed by hand, to see which folder each starts in and that a save
 * remembers its folder for the next save. The last test points the dialogs' settings at a sandbox
 * folder and checks that Qt's own settings file is written there. Each dialog is closed before the
 * next one opens, because shownDialog returns the first visible dialog it meets.
 */
#include "Velmora/ui/WidgetFileDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>

#include "tests/support/ChildProcess.h"

namespace velmora::ui {
namespace {

namespace fs = std::filesystem;

// Turns a filesystem path into the QString form the dialogs take and return, so expected and
// actual values are built the same way.
QString qt(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The dialog on screen; null when none is.
QFileDialog* shownDialog() {
    // Returns the first visible QFileDialog in top-level order; a hidden one left from an earlier
    // call is skipped.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

TEST(WidgetFileDialogsTest, StartFolderRule) {
    const fs::path root = test::sandbox() / "start";
    fs::create_directories(root / "videos");
    fs::create_directories(root / "exports");
    struct Case {
        const char* what;
        bool save;
        QString last;
        QString videos;
        QString expected;
    };
    const QString home = qt(root);
    // The table encodes the rule. Opening uses Videos when it exists, otherwise home. Saving uses
    // the last folder if it still exists, then Videos, then home. The last row passes a regular
    // file as the Videos path, which must not count as a folder.
    const Case cases[] = {
        {"opening starts in Videos", false, qt(root / "exports"), qt(root / "videos"),
         qt(root / "videos")},
        {"without a Videos folder, at home", false, {}, qt(root / "missing"), home},
        {"saving starts where the last file went", true, qt(root / "exports"), qt(root / "videos"),
         qt(root / "exports")},
        {"before any, in Videos", true, {}, qt(root / "videos"), qt(root / "videos")},
        {"a last folder since removed falls back", true, qt(root / "gone"), qt(root / "videos"),
         qt(root / "videos")},
        {"a file is no folder", true, {}, qt(root / "file"), home},
    };
    // The plain file is written before the calls run, because the last case needs it to exist as a
    // file rather than be absent.
    std::ofstream(root / "file") << "x";
    for (const Case& c : cases) {
        EXPECT_EQ(WidgetFileDialogs::startFolder(c.save, c.last, c.videos, home), c.expected)
            << c.what;
    }
}

FileDialogs::Request request(const char* title, const char* proposedName = "") {
    FileDialogs::Request made;
    made.title = QString::fromUtf8(title);
    made.proposedName = QString::fromUtf8(proposedName);
    return made;
}

TEST(WidgetFileDialogsTest, DialogsStartInVideosThenWhereTheLastExportWent) {
    // The real Videos folder under the user's home is created, because the dialogs find it there
    // rather than taking it as an argument.
    const fs::path videos = fs::path(QDir::homePath().toStdString()) / "Videos";
    const fs::path exports = test::sandbox() / "exports";
    fs::create_directories(videos);
    fs::create_directories(exports);
    WidgetFileDialogs dialogs;
    std::optional<QString> chosen;
    // The callback stores whatever the dialog reports: after reject() chosen stays empty, and
    // after accept() it holds a path.
    const auto done = [&](std::optional<QString> path) { chosen = std::move(path); };

    dialogs.chooseFileToOpen(nullptr, request("Import"), done);
    ASSERT_NE(shownDialog(), nullptr);
    EXPECT_EQ(shownDialog()->directory().absolutePath(), qt(videos));
    shownDialog()->reject();
    EXPECT_EQ(chosen, std::nullopt);

    dialogs.chooseFileToSave(nullptr, request("Export", "clip.mov"), done);
    ASSERT_NE(shownDialog(), nullptr);
    EXPECT_EQ(shownDialog()->directory().absolutePath(), qt(videos));
    shownDialog()->selectFile(qt(exports / "clip.mov"));
    // QFileDialog's accept is not public, so it is called through QDialog; virtual dispatch still
    // runs the file dialog's own accept, which reports the selected file in exports.
    static_cast<QDialog*>(shownDialog())->accept();
    ASSERT_TRUE(chosen.has_value());

    dialogs.chooseFileToSave(nullptr, request("Export", "next.mov"), done);
    ASSERT_NE(shownDialog(), nullptr);
    // The second save opens where the first save went, not in Videos.
    EXPECT_EQ(shownDialog()->directory().absolutePath(), qt(exports));
    shownDialog()->reject();
    dialogs.chooseFileToOpen(nullptr, request("Import"), done);
    ASSERT_NE(shownDialog(), nullptr);
    // Opening ignores the remembered export folder and keeps starting in Videos.
    EXPECT_EQ(shownDialog()->directory().absolutePath(), qt(videos)) << "importing keeps Videos";
    shownDialog()->reject();
}

// What the dialogs remember stays among the program's own settings, not in Qt's file in the
// user's settings folder.
TEST(WidgetFileDialogsTest, TheDialogsKeepWhatTheyRememberInTheFolderGiven) {
    const fs::path own = test::sandbox() / "config-own";
    const QString userSettings =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The folder is set before the WidgetFileDialogs is built, so the dialog it opens writes its
    // settings there.
    WidgetFileDialogs::keepSettingsIn(qt(own));
    WidgetFileDialogs dialogs;
    dialogs.chooseFileToOpen(nullptr, request("Import"), [](std::optional<QString>) {});
    ASSERT_NE(shownDialog(), nullptr);
    shownDialog()->reject();
    // Flushing deferred deletes destroys the dialog that reject() left behind, so whatever it
    // saves on destruction is on disk before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The user's folder is restored before the expectations, so a failing check does not leave
    // later tests writing into the sandbox.
    WidgetFileDialogs::keepSettingsIn(userSettings);
    EXPECT_TRUE(fs::exists(own / "QtProject.conf"));
    EXPECT_FALSE(fs::exists(fs::path(userSettings.toStdString()) / "QtProject.conf"));
}

}  // namespace
}  // namespace velmora::ui
