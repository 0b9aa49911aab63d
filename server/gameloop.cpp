#include "gameloop.h"

#include "network/incoming.h"
#include "operations/log.h"
#include "operations/metrics.h"
#include "websocket/frames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace {

// The game advances by the same simulated time in every step, however late the step runs.
constexpr int stepIntervalMs = 29;
constexpr double secondsPerMillisecond = 0.001;
constexpr qint64 nanosecondsPerMillisecond = 1000000;

} // namespace

GameLoop::GameLoop(const ServerOptions& options, QObject* parent)
    : QObject(parent)
    , options(options)
    , incoming(new Incoming(options, this)) {
    connect(incoming, &Incoming::newPlayer, this, &GameLoop::newPlayer);
    connect(incoming, &Incoming::lostPlayer, this, &GameLoop::lostPlayer);
    connect(incoming, &Incoming::gotPlayerData, this, &GameLoop::gotPlayerData);
    connect(incoming, &Incoming::stopped, qApp, &QCoreApplication::quit);
    connect(incoming, &Incoming::gotNickname, this,
            [this](PlayerId id, const QString& name) { world.rename(id, name); });
    connect(incoming, &Incoming::worldStateRequested, this,
            [this](PlayerId id) { incoming->sendWorldState(id, world); });
    world.sender = incoming;
    world.respawnRule =
        options.fairRespawn ? RespawnRule::ClearWayAhead : RespawnRule::AnyHeading;
    clock.start();
    nextStepDueNs = nanosecondsPerMillisecond;
    armStepTimer(0);
}

void GameLoop::stop(quint16 closeStatus) {
    incoming->stop(closeStatus);
}

void GameLoop::newPlayer(PlayerId id) {
    world.addPlayer(id);
    emit playerListLine(QStringLiteral("Player %1 joined").arg(id));
}

void GameLoop::lostPlayer(PlayerId id) {
    world.removePlayer(id);
    emit playerListLine(QStringLiteral("Player %1 left").arg(id));
}

void GameLoop::gotPlayerData(PlayerId id, QString text) {
    if (const std::shared_ptr<Player> player = world.findPlayer(id))
        player->handleCommand(text, world);
}

// Steps are due 29 ms apart on a monotonic clock, each 29 ms after the one before was due, so
// that neither the step's own time, nor the work between steps, nor timers firing a little late
// slow the game down. A step that overruns puts the next one 1 ms after it ends: the game then
// runs slower than real time, with no catching up and no skipping.
void GameLoop::timestep() {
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
void GameLoop::startNewWorld() {
    LogBatch batch;
    writeLog(
        QStringLiteral("New world: the old one held %1 trail points").arg(world.trailPointCount()));
    for (const auto& entry : world.players)
        incoming->sendNewWorldNotice(entry.first);
    incoming->closeAll(websocket::status::serviceRestart);
    world.clear();
    ++metrics().worldsStarted;
}

void GameLoop::recordStep(qint64 start, qint64 end) const {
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

void GameLoop::armStepTimer(qint64 now) {
    const qint64 delayMs =
        (nextStepDueNs - now + nanosecondsPerMillisecond / 2) / nanosecondsPerMillisecond;
    QTimer::singleShot(static_cast<int>(std::max<qint64>(1, delayMs)), Qt::PreciseTimer, this,
                       &GameLoop::timestep);
}
