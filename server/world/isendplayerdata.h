#pragma once

#include "playerid.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The world's one outlet to the players: one call sends one text message to one player.
class ISendPlayerData {
public:
    virtual void sendPlayerData(PlayerId id, QString text) = 0;
    // One text message given as its UTF-8 bytes in pieces, in order, for a text too large to be
    // joined while the game waits (the trail snapshot of a big world). The pieces are shared with
    // the caller, never copied.
    virtual void sendPlayerPieces(PlayerId id, const QList<QByteArray>& utf8Pieces) = 0;

protected:
    ~ISendPlayerData() = default;
};
