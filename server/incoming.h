#pragma once

#include "world/isendplayerdata.h"
#include "world/playerid.h"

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

signals:
    void newPlayer(PlayerId);
    void lostPlayer(PlayerId);
    void gotPlayerData(PlayerId, QString);

private slots:
    void onClientConnection();
    void onDataReceived(QString data);
    void onPong(quint64 elapsedTime);
    void onClientDisconnection();

private:
    void reportListenFailure(const QString& errorText);
    void dropForNotReading(QWebSocket* socket);

    QWebSocketServer* server;
    QMap<PlayerId, QWebSocket*> socketById;
    QMap<QWebSocket*, PlayerId> idBySocket;
    FrontDoor* front;
    // Connections aborted for not reading; nothing more is written to them while the abort,
    // which is deferred so that it never reaches the world in the middle of a step, is pending.
    QSet<QWebSocket*> dropped;
};
