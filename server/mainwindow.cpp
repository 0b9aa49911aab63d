#include "mainwindow.h"

#include "operations/headless.h"
#include "network/incoming.h"
#include "operations/log.h"
#include "operations/metrics.h"
#include "websocket/frames.h"
#include "ui_mainwindow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// The game advances by the same simulated time in every step, however late the step runs.
constexpr int stepIntervalMs = 29;
constexpr double secondsPerMillisecond = 0.001;
constexpr qint64 nanosecondsPerMillisecond = 1000000;
constexpr int maximumListLines = 1000;

} // namespace

MainWindow::MainWindow(const ServerOptions& options, QWidget* parent)
    : QMainWindow(parent)
    , options(options)
    , ui(new Ui::MainWindow) {
    ui->setupUi(this);
    incoming = new Incoming(options, this);
    connect(incoming, &Incoming::newPlayer, this, &MainWindow::newPlayer);
    connect(incoming, &Incoming::lostPlayer, this, &MainWindow::lostPlayer);
    connect(incoming, &Incoming::gotPlayerData, this, &MainWindow::gotPlayerData);
    connect(incoming, &Incoming::gotNickname, this,
            [this](PlayerId id, const QString& name) { world.rename(id, name); });
    connect(incoming, &Incoming::worldStateRequested, this,
            [this](PlayerId id) { incoming->sendWorldState(id, world); });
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
    const qint64 start = clock.nsecsElapsed();
    {
        LogBatch batch;
        world.step(dt);
    }
    const qint64 now = clock.nsecsElapsed();
    recordStep(start, now);
    if (world.trailPointCount() > options.trailPointCeiling)
        startNewWorld();
    nextStepDueNs = std::max(nextStepDueNs + stepIntervalMs * nanosecondsPerMillisecond,
                             now + nanosecondsPerMillisecond);
    armStepTimer(now);
}

// The protocol cannot take a trail back from the clients, so a world that has grown too big for a
// browser to load is replaced as a whole: everybody is told, every connection is closed, and the
// clients come back into an empty world. Players who leave meanwhile find nothing to remove.
void MainWindow::startNewWorld() {
    LogBatch batch;
    writeLog(QStringLiteral("New world: the old one held %1 trail points").arg(world.trailPointCount()));
    for (const auto& entry : world.players)
        incoming->sendNewWorldNotice(entry.first);
    incoming->closeAll(websocket::status::serviceRestart);
    world.clear();
    ++metrics().worldsStarted;
}

void MainWindow::recordStep(qint64 start, qint64 end) const {
    constexpr double secondsPerNanosecond = 1e-9;
    Metrics& counts = metrics();
    counts.recordStep(static_cast<double>(end - start) * secondsPerNanosecond,
                      static_cast<double>(std::max<qint64>(0, start - nextStepDueNs)) *
                          secondsPerNanosecond);
    counts.lastStepEndMs = QDateTime::currentMSecsSinceEpoch();
    counts.trailPoints = world.trailPointCount();
    counts.playersAlive = std::count_if(world.players.begin(), world.players.end(),
                                        [](const auto& entry) { return entry.second->alive; });
}

void MainWindow::armStepTimer(qint64 now) {
    const qint64 delayMs =
        (nextStepDueNs - now + nanosecondsPerMillisecond / 2) / nanosecondsPerMillisecond;
    QTimer::singleShot(static_cast<int>(std::max<qint64>(1, delayMs)), Qt::PreciseTimer, this,
                       &MainWindow::timestep);
}

// Without a display nobody sees the window, so its lines go to standard output instead: the
// invisible window is never painted, which would start threads, each needing descriptors.
void MainWindow::addListLine(const QString& line) {
    if (isHeadless()) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
        return;
    }
    ui->listWidget->addItem(line);
    // A server runs for days; the window keeps the recent lines only.
    while (ui->listWidget->count() > maximumListLines)
        delete ui->listWidget->takeItem(0);
}
