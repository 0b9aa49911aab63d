#pragma once

#include "lobbyoptions.h"
#include "placement.h"
#include "worldroom.h"

#include <QObject>
#include <vector>

class QNetworkAccessManager;
class QTimer;

// The worlds given on the command line, each asked for its /status about once a second. Between
// two answers the lobby counts the seats it hands out, so that a burst of players spreads over
// the worlds instead of piling onto the one that last said it had room; a world still enforces
// its own cap, and a player it turns away is sent elsewhere.
class WorldList : public QObject, public Placer {
    Q_OBJECT

public:
    WorldList(const QList<WorldAddress>& addresses, QObject* parent = nullptr);

    void place(const QString& asked, const QString& refused, const Done& done) override;

signals:
    // Every world has answered, or failed to, once.
    void firstRoundDone();

private:
    void poll();
    void ask(size_t index);
    void learn(size_t index, const QByteArray& status, qint64 seatsBeforeAsking);
    void lose(size_t index, const QString& why);

    std::vector<WorldRoom> worlds;
    std::vector<bool> asking; // a request to the world is under way
    int unansweredFirstRound;
    QNetworkAccessManager* network;
    QTimer* timer;
};
