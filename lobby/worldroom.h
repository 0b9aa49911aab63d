#pragma once

#include "placement.h"

#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <vector>

// One world of the list, as the lobby last learnt it and as it has filled it since.
struct WorldRoom {
    QString name;
    QUrl url; // the WebSocket URL a browser reaches it at
    QUrl statusUrl;

    // From the world's last answer; a world that has not answered, or no longer does, is not ready.
    bool ready = false;
    qint64 players = 0;
    qint64 capacity = 0; // 0: no cap of its own
    // Seats handed out since the players were counted: those players may not have arrived yet.
    qint64 seatsHandedOut = 0;
    // A page was refused there as full since its last answer, whatever the figures said.
    bool refusedSinceAnswer = false;

    // How many more players the lobby may send there now.
    qint64 freeSeats() const;
};

// Where a player is sent: the index of the world in the list, or -1 when every world is full,
// and what the player is told when the world asked for could not be had.
struct Choice {
    int world = -1;
    QString notice;
};

// The world asked for when it has room; otherwise the fullest with room, so that players meet
// others and empty worlds stay free to be stopped; on a tie, the first in the list.
Choice chooseWorld(const std::vector<WorldRoom>& worlds, const QString& asked);
