#pragma once

#include "playerid.h"

#include <QByteArray>
#include <QList>
#include <QString>

class World;
struct StepEvents;

// The world's one outlet to the players: one call sends one text message to one player. The
// other protocols render the world and its step record themselves, through the two calls with
// default bodies.
class ISendPlayerData {
public:
    virtual void sendPlayerData(PlayerId id, QString text) = 0;
    // One text message given as its UTF-8 bytes in pieces, in order, for a text too large to be
    // joined while the game waits (the trail snapshot of a big world). The pieces are shared with
    // the caller, never copied.
    virtual void sendPlayerPieces(PlayerId id, const QList<QByteArray>& utf8Pieces) = 0;
    // After a step's texts are sent: what happened in it.
    virtual void sendStepEvents(const World& /*world*/, const StepEvents& /*events*/) {}
    // After a joining player's trail snapshot: the whole world as it stands.
    virtual void sendWorldState(PlayerId /*id*/, const World& /*world*/) {}
    // Whether anybody reads the texts of the step: the world update, made for every player
    // alike, is not worth making for nobody.
    virtual bool hasTextReaders() const { return true; }

protected:
    ~ISendPlayerData() = default;
};
