// The tray program: a tray icon and its panel, no window at start.

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <thread>

#include "Velmora/app/AppDelegate.h"
#include "Velmora/app/AppRoot.h"
#include "Velmora/app/ProgramParts.h"
#include "Velmora/app/QtPlatformChoice.h"
#include "Velmora/app/QuitOnSignals.h"
#include "Velmora/app/SingleProgram.h"
#include "Velmora/shell/MenuController.h"

namespace {

// The program's life, from the launch to its end; its parts are gone when this returns.
int run(velmora::SingleProgram& single, velmora::QuitOnSignals& quitSignals) {
    // The object graph first, then the parts that show it; the delegate goes before both.
    velmora::AppRoot root;
    velmora::ProgramParts parts(root, quitSignals);
    velmora::AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    int status = 0;
    // A quit during the launch (an alert shows) has ended the launch: the loop never starts.
    if (!quitSignals.quitRequested()) {
        // Later starts are answered once the launch is done; not after a launch that stopped for
        // a moved copy, which must find this program gone instead.
        velmora::MenuController* menu = delegate.menu();
        const auto serving = menu == nullptr ? nullptr : single.serve(root.mainQueue(), [menu] {
            if (menu->isOpen()) {
                menu->panel().present();
            } else {
                menu->open();
            }
        });
        status = QApplication::exec();
    }
    delegate.applicationWillTerminate();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // One program per user session: a later start opens the running program's panel and ends.
    // First, so that a quit signal ends a start that waits for the running program at once.
    velmora::SingleProgram single;
    switch (
        single.start([] { std::this_thread::sleep_for(velmora::SingleProgram::kRetryDelay); })) {
        case velmora::SingleProgram::Start::Run:
            break;
        case velmora::SingleProgram::Start::HandedOver:
            return 0;
        case velmora::SingleProgram::Start::NoAnswer:
            return 1;
    }
    // Before any thread starts, so that every thread leaves the quit signals to the main thread.
    velmora::QuitOnSignals quitSignals;
    // X11 under a Wayland session that offers it: the panel's placement and the global shortcuts
    // need it.
    velmora::QtPlatformChoice::apply();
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

    const int status = run(single, quitSignals);
    // What the parts left to be deleted later (answered picture requests) goes now: no event loop
    // runs any more to delete it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
