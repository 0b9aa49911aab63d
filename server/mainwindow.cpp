#include "mainwindow.h"

#include "headless.h"
#include "incoming.h"
#include "log.h"
#include "ui_mainwindow.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// The game advances by the same simulated time in every step, however late the step runs.
constexpr int stepIntervalMs = 29;
constexpr double secondsPerMillisecond = 0.001;
constexpr qint64 nanosecondsPerMillisecond = 1000000;

} // namespace

MainWindow::MainWindow(const ServerOptions& options, QWidget* parent)
    : QMainWindow(parent)
    , options(options)
    , ui(new Ui::MainWindow) {
    ui->setupUi(this);
    incoming = new Incoming(options.port, this);
    connect(incoming, &Incoming::newPlayer, this, &MainWindow::newPlayer);
    connect(incoming, &Incoming::lostPlayer, this, &MainWindow::lostPlayer);
    connect(incoming, &Incoming::gotPlayerData, this, &MainWindow::gotPlayerData);
    world.sender = incoming;
    clock.start();
    nextStepDueNs = nanosecondsPerMillisecond;
    armStepTimer(0);
}

MainWindow::~MainWindow() {
    delete ui;
}

void MainWindow::newPlayer(PlayerId id) {
    world.addPlayer(id);
    addListLine(QStringLiteral("Player %1 joined").arg(id));
}

void MainWindow::lostPlayer(PlayerId id) {
    world.removePlayer(id);
    addListLine(QStringLiteral("Player %1 left").arg(id));
}

void MainWindow::gotPlayerData(PlayerId id, QString text) {
    if (const std::shared_ptr<Player> player = world.findPlayer(id))
        player->handleCommand(text, world);
}

// Steps are due 29 ms apart on a monotonic clock, each 29 ms after the one before was due, so
// that neither the step's own time, nor the work between steps, nor timers firing a little late
// slow the game down. A step that overruns puts the next one 1 ms after it ends: the game then
// runs slower than real time, with no catching up and no skipping.
void MainWindow::timestep() {
    const float dt = static_cast<float>(stepIntervalMs * secondsPerMillisecond);
    {
        LogBatch batch;
        world.step(dt);
    }
    const qint64 now = clock.nsecsElapsed();
    nextStepDueNs = std::max(nextStepDueNs + stepIntervalMs * nanosecondsPerMillisecond,
                             now + nanosecondsPerMillisecond);
    armStepTimer(now);
}

void MainWindow::armStepTimer(qint64 now) {
    const qint64 delayMs =
        (nextStepDueNs - now + nanosecondsPerMillisecond / 2) / nanosecondsPerMillisecond;
    QTimer::singleShot(static_cast<int>(std::max<qint64>(1, delayMs)), Qt::PreciseTimer, this,
                       &MainWindow::timestep);
}

void MainWindow::addListLine(const QString& line) {
    ui->listWidget->addItem(line);
    // Without a display nobody sees the window, so its lines go to standard output as well.
    if (isHeadless()) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }
}
