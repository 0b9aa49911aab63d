// A process whose orderly end never finishes: it runs the event loop with the server's signal
// handling, says "stopping" when a signal has ended the loop, and then hangs, as a shutdown stuck
// on a dead network write would.
#include "operations/processsignals.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    ProcessSignals processSignals;
    QObject::connect(&processSignals, &ProcessSignals::stopRequested, &application,
                     &QCoreApplication::quit);
    std::puts("running");
    std::fflush(stdout);
    application.exec();
    std::puts("stopping");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
