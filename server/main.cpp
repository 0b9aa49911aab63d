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

} // namespace

int main(int argc, char* argv[]) {
    chooseOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    TerminationSignals terminationSignals;
    auto* window = new MainWindow;
    window->show();
    const int result = application.exec();
    delete window;
    return result;
}
