#pragma once

#include "world/playerid.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class Connection;
class Delivery;
class ReceivedLog;
class World;
struct StepEvents;

// Everybody who speaks one protocol: what the game hands over (a text for one player, a step, a
// trail snapshot, the world state, a new world) becomes this protocol's frames and log lines
// here, once, and what its clients send becomes the game's requests. Each connection holds the
// audience of the protocol it agreed to; a message the protocol does not carry is dropped
// unlogged, since nothing was sent.
class Audience : public QObject {
    Q_OBJECT

public:
    Audience(Delivery& delivery, ReceivedLog& receivedLog, QObject* parent);

    // Takes the connection in as the player `id` and greets it.
    void join(PlayerId id, Connection* socket);
    // The connection has gone: nothing more is sent to the player.
    virtual void leave(PlayerId id);
    bool isEmpty() const { return members.isEmpty(); }

    // One of the game's texts for one player.
    virtual void sendText(PlayerId id, Connection& socket, const QString& text) = 0;
    // Every trail so far, as UTF-8 text pieces shared with the world.
    virtual void sendTrailSnapshot(PlayerId id, Connection& socket,
                                   const QList<QByteArray>& utf8Pieces) = 0;
    virtual void sendWorldState(PlayerId id, Connection& socket, const World& world) = 0;
    // The server is about to close every connection and start a new world.
    virtual void sendNewWorldNotice(PlayerId id, Connection& socket) = 0;
    // After a step's texts: what happened in it, for everybody in the audience.
    virtual void sendStep(const World& world, const StepEvents& events) = 0;
    // The world everybody is in ends; nothing made from it may reach the next.
    virtual void endWorld() {}

    virtual void receiveText(PlayerId id, Connection& socket, const QString& text) = 0;
    virtual void receiveBinary(PlayerId id, Connection& socket, const QByteArray& payload) = 0;

signals:
    void gotPlayerData(PlayerId, QString);
    // A client chose an acceptable name.
    void gotNickname(PlayerId, QString);
    // A client asks for the whole world again.
    void worldStateRequested(PlayerId);

protected:
    virtual void welcome(PlayerId id, Connection& socket) = 0;

    Delivery& delivery;
    ReceivedLog& receivedLog;
    // In the order of their ids, which is the order a step reaches them in.
    QMap<PlayerId, Connection*> members;
};
