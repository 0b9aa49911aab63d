#include "headless.h"
#include "mainwindow.h"
#include "terminationsignals.h"

#include <QApplication>
#include <cstdlib>

namespace {

// A server is often started where there is no display; it must still run, without the user
// having to know Qt's platform option.
void chooseOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Qt's GLib event dispatcher re-walks its list of sources whenever a socket notifier is switched
// on or off, which with hundreds of connections costs more than the game's step. The plain Unix
// dispatcher does the same job without it.
void preferPlainEventDispatcher() {
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

} // namespace

int main(int argc, char* argv[]) {
    chooseOffscreenWithoutDisplay();
    preferPlainEventDispatcher();
    QApplication application(argc, argv);
    TerminationSignals terminationSignals;
    auto* window = new MainWindow(ServerOptions{});
    if (!isHeadless())
        window->show();
    const int result = application.exec();
    delete window;
    return result;
}
