#pragma once

#include "operations/tokenbucket.h"
#include "world/playerid.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

// The log lines about what clients send: "Player N: TEXT" for every message and "ping: N ms" for
// every pong. What a client sends must not decide how fast the log grows, so a message longer
// than any command is cut to its first characters and its length, and all these lines together
// keep within a budget of bytes a second. Past it a player's lines are counted instead of written,
// and the count comes out as one line ("Player N: 812 more messages, 3.1 MB, not logged") before
// that player's next line that fits, or when the player leaves.
class ReceivedLog {
public:
    explicit ReceivedLog(qint64 budgetBytesPerSecond);

    void message(PlayerId id, const QString& text);
    void pong(PlayerId id, quint64 elapsedMs);
    // Any other line a player's message causes, under the same budget; `receivedBytes` is the
    // size of what the player sent.
    void line(PlayerId id, const QString& text, qint64 receivedBytes);
    // Writes what is still counted for the player, and forgets it.
    void playerLeft(PlayerId id);

private:
    struct Unlogged {
        qint64 messages = 0;
        qint64 bytes = 0;
    };

    bool written(PlayerId id, const QString& line);
    void count(PlayerId id, qint64 receivedBytes);

    QElapsedTimer clock;
    TokenBucket budget; // of bytes
    QHash<PlayerId, Unlogged> unlogged;
};
