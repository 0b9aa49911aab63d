#pragma once

#include "world/playerid.h"

#include <QHash>
#include <QString>

class LogBudget;

// The log lines a player causes: "Player N: TEXT" for every message it sends, "ping: N ms" for
// every pong, and the lines of its connection, what its messages lead to and its departure. A
// message longer than any command is cut to its first characters and its length, and all these
// lines keep within the log's budget. Past it a player's lines are counted instead of written,
// and the count comes out as one line ("Player N: 812 more lines not logged, 3.1 MB received")
// before that player's next line that fits, or with its departure.
class ReceivedLog {
public:
    explicit ReceivedLog(LogBudget& budget);

    void message(PlayerId id, const QString& text);
    void pong(PlayerId id, quint64 elapsedMs);
    // Any other line of the player; `receivedBytes` is the size of what the player sent for it.
    void line(PlayerId id, const QString& text, qint64 receivedBytes = 0);
    // The player's last line, after what is still counted for it; the player is then forgotten.
    // When they do not fit, the budget counts them.
    void playerLeft(PlayerId id, const QString& lastLine);

private:
    struct Unlogged {
        qint64 lines = 0;
        qint64 bytes = 0;
    };

    bool written(PlayerId id, const QString& line);
    void count(PlayerId id, qint64 receivedBytes);

    LogBudget& budget;
    QHash<PlayerId, Unlogged> unlogged;
};
