#include "gameloop.h"
#include "operations/agones.h"
#include "operations/commandline.h"
#include "operations/descriptors.h"
#include "operations/headless.h"
#include "operations/log.h"
#include "operations/metrics.h"
#include "operations/processsignals.h"
#include "operations/servicenotifier.h"
#include "websocket/frames.h"

#include <cstdio>
#include <cstdlib>

#ifdef GRELLOW_HEADLESS
#include <QCoreApplication>
using Application = QCoreApplication;
#else
#include "mainwindow.h"

#include <QApplication>
#include <memory>
using Application = QApplication;
#endif

namespace {

// A server without a display that cannot listen ends with this, so that a service manager
// restarting on failure tries again.
constexpr int cannotListenStatus = 1;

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

// Without a display nobody sees the window, so its lines go to standard output instead: an
// invisible window is never painted, which would start threads, each needing descriptors.
void printLine(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    // Every player is a descriptor, and a stock system's soft limit (1024) is below the players
    // one server carries; raised before anything opens.
    raiseOpenFilesLimit();
    // Read before Qt starts, which may already write warnings of its own: a mistake on the command
    // line is then the one line on standard error. Qt's own options (-platform …) are therefore
    // not taken; its environment variables (QT_QPA_PLATFORM …) are.
    const CommandLine commandLine = parseCommandLine(argumentsOf(argc, argv));
    if (commandLine.action == CommandLine::Action::Exit) {
        printExitText(commandLine.text, commandLine.textIsError);
        return commandLine.exitStatus;
    }
    const ServerOptions& options = commandLine.options;
    chooseOffscreenWithoutDisplay();
    preferPlainEventDispatcher();
    Application application(argc, argv);
    configureLog(options.logPath, options.logSentMessages);
    ProcessSignals processSignals;
    QObject::connect(&processSignals, &ProcessSignals::logReopenRequested, &reopenLog);
    AgonesSdk::fromEnvironment(&application);
    ServiceNotifier* serviceManager = ServiceNotifier::fromEnvironment(&application);
    GameLoop game(options);
    if (!metrics().listening && isHeadless())
        return cannotListenStatus;
    QObject::connect(&processSignals, &ProcessSignals::stopRequested, &game,
                     [&game, serviceManager](ProcessSignals::Stop kind) {
                         if (serviceManager)
                             serviceManager->stopping();
                         game.stop(kind == ProcessSignals::Stop::GoingAway
                                       ? websocket::status::goingAway
                                       : websocket::status::serviceRestart);
                     });
    if (serviceManager && metrics().listening)
        serviceManager->ready();
#ifndef GRELLOW_HEADLESS
    std::unique_ptr<MainWindow> window;
    if (!isHeadless()) {
        window = std::make_unique<MainWindow>(game);
        window->show();
    }
#endif
    if (isHeadless())
        QObject::connect(&game, &GameLoop::playerListLine, &printLine);
    return application.exec();
}
