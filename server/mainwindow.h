#pragma once

#include "operations/options.h"
#include "world/playerid.h"
#include "world/world.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

namespace Ui {
class MainWindow;
}
class Incoming;

// The server's console window: lists players joining and leaving, hosts the game world and
// drives it.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(const ServerOptions& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // An orderly stop: every player is sent a close frame with `closeStatus`, then, once those
    // are out, the event loop ends.
    void stop(quint16 closeStatus);

private slots:
    void newPlayer(PlayerId);
    void lostPlayer(PlayerId);
    void gotPlayerData(PlayerId, QString);
    void timestep();

private:
    void addListLine(const QString& line);
    void armStepTimer(qint64 now);
    void recordStep(qint64 start, qint64 end) const;
    void startNewWorld();

    const ServerOptions options;
    Ui::MainWindow* ui;
    World world;
    Incoming* incoming;
    // The simulation clock: steps are due every 29 ms on this monotonic clock.
    QElapsedTimer clock;
    qint64 nextStepDueNs = 0;
};
