// The tray program: a tray icon and its panel, no window at start.

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "Velmora/app/AppDelegate.h"
#include "Velmora/app/AppRoot.h"
#include "Velmora/app/ProgramParts.h"
#include "Velmora/app/QuitOnSignals.h"

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves the quit signals to the main thread.
    velmora::QuitOnSignals quitSignals;
    // The panel's screens draw without shaders, so Qt Quick's software renderer draws them all;
    // it spares the tray program, which lives for the whole session, the graphics driver's
    // memory (a software OpenGL alone adds some 60 MB). QT_QUICK_BACKEND still chooses another.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QApplication application(argc, argv);
    quitSignals.start();
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationDomain(QStringLiteral("qelvarn.com"));
    // Closing the last window (an alert) does not end a program that lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // The object graph first, then the parts that show it; the delegate goes before both.
    velmora::AppRoot root;
    velmora::ProgramParts parts(root);
    velmora::AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    delegate.applicationWillTerminate();
    return status;
}
