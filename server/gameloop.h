#pragma once

#include "operations/options.h"
#include "world/playerid.h"
#include "world/world.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class Incoming;

// Hosts the game world and drives it: players join and leave with their connections, their
// commands reach the world, and the world steps every 29 ms. Shown in the console window on a
// desktop; runs the same without one.
class GameLoop : public QObject {
    Q_OBJECT

public:
    explicit GameLoop(const ServerOptions& options, QObject* parent = nullptr);

    // An orderly stop: every player is sent a close frame with `closeStatus`, then, once those
    // are out, the event loop ends.
    void stop(quint16 closeStatus);

signals:
    // "Player 7 joined", "Player 7 left": what the console window lists.
    void playerListLine(const QString& line);

private slots:
    void newPlayer(PlayerId);
    void lostPlayer(PlayerId);
    void gotPlayerData(PlayerId, QString);
    void timestep();

private:
    void armStepTimer(qint64 now);
    void recordStep(qint64 start, qint64 end) const;
    void startNewWorld();

    const ServerOptions options;
    World world;
    Incoming* incoming;
    // The simulation clock: steps are due every 29 ms on this monotonic clock.
    QElapsedTimer clock;
    qint64 nextStepDueNs = 0;
};
