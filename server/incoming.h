#pragma once

#include "sametext.h"
#include "world/isendplayerdata.h"
#include "world/playerid.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class FrontDoor;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// The server's only network component: gives every WebSocket connection a fresh PlayerId, greets
// it, turns its text messages into gotPlayerData and carries the world's messages to players.
// Every event is written to the log.
class Incoming : public QObject, public ISendPlayerData {
    Q_OBJECT

public:
    explicit Incoming(quint16 port, QObject* parent = nullptr);
    ~Incoming() override;

    void sendPlayerData(PlayerId id, QString text) override;
    void sendPlayerPieces(PlayerId id, const QList<QByteArray>& utf8Pieces) override;

signals:
    void newPlayer(PlayerId);
    void lostPlayer(PlayerId);
    void gotPlayerData(PlayerId, QString);

private slots:
    void onClientConnection();
    void onPong(quint64 elapsedTime);

private:
    // The connection is bound into each subscription: asking Qt for the sender walks every
    // connection made to this object, which costs as much as the players are many.
    void onDataReceived(QWebSocket* socket, const QString& data);
    void onClientDisconnection(QWebSocket* socket);
    void onUpgradeRequested(QTcpSocket* link);
    void writeFrame(QTcpSocket* link, const QByteArray& frame);
    void reportListenFailure(const QString& errorText);
    void dropForNotReading(QWebSocket* socket);

    QWebSocketServer* server;
    QMap<PlayerId, QWebSocket*> socketById;
    QMap<QWebSocket*, PlayerId> idBySocket;
    FrontDoor* front;
    // The TCP link beneath each connection. Messages are framed once and written to the links
    // directly, so a broadcast costs one encoding, not one per player. Links are matched to
    // their connections by the client's address and port.
    QHash<QString, QTcpSocket*> awaitingUpgrade;
    QHash<QWebSocket*, QTcpSocket*> linkOf;
    SameText<QByteArray> frames;
    // Connections aborted for not reading; nothing more is written to them while the abort,
    // which is deferred so that it never reaches the world in the middle of a step, is pending.
    QSet<QWebSocket*> dropped;
};
