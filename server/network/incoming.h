#pragma once

#include "network/connection.h"
#include "network/delivery.h"
#include "operations/logbudget.h"
#include "operations/options.h"
#include "operations/receivedlog.h"
#include "world/isendplayerdata.h"
#include "world/playerid.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>

class Audience;
class EventAudience;
class FrontDoor;
class GameSockets;
class QHostAddress;
class QTcpSocket;
class QTimer;
class RequestHead;
class TextAudience;

// The server's only network component: gives every WebSocket connection a fresh PlayerId, greets
// it, and hands what the world sends a player, and what a player sends, to the audience of the
// protocol the player's connection speaks. Every event is written to the log.
class Incoming : public QObject, public ISendPlayerData {
    Q_OBJECT

public:
    explicit Incoming(const ServerOptions& options, QObject* parent = nullptr);
    ~Incoming() override;

    void sendPlayerData(PlayerId id, QString text) override;
    void sendPlayerPieces(PlayerId id, const QList<QByteArray>& utf8Pieces) override;
    void sendStepEvents(const World& world, const StepEvents& events) override;
    void sendWorldState(PlayerId id, const World& world) override;
    bool hasTextReaders() const override;
    // Tells the player that the server is about to close every connection and start a new world.
    void sendNewWorldNotice(PlayerId id);

    // Ends every player's connection with a closing handshake carrying `status`.
    void closeAll(quint16 status);
    // An orderly stop: accepts nothing more, sends every player a close frame carrying `status`
    // (1012 when the server comes back, 1001 when it does not), and emits stopped once the close
    // frames are out, or after a bounded wait.
    void stop(quint16 status);

signals:
    void newPlayer(PlayerId);
    void lostPlayer(PlayerId);
    void gotPlayerData(PlayerId, QString);
    void stopped();
    // A client of the event protocol chose an acceptable name.
    void gotNickname(PlayerId, QString);
    // A client of the event protocol asks for the whole world again.
    void worldStateRequested(PlayerId);

private slots:
    void onClientConnection(Connection* socket);

private:
    // The connection is bound into each subscription: asking Qt for the sender walks every
    // connection made to this object, which costs as much as the players are many.
    void onDataReceived(Connection* socket, const QString& data);
    void onPong(PlayerId id, quint64 elapsedTime);
    void onBinaryReceived(Connection* socket, const QByteArray& payload);
    void onClientDisconnection(Connection* socket);
    bool listen();
    void onUpgradeRequested(QTcpSocket* link, const RequestHead& head, const QHostAddress& client);
    void onFullWorldRequested(QTcpSocket* link, const RequestHead& head, const QHostAddress& client);
    Connection::Limits connectionLimits() const;
    void finishStopping();
    void announceDepartures();
    void reportListenFailure(const QString& errorText);
    // The audience of the protocol the connection agreed to.
    Audience& audienceFor(const Connection& socket);

    const ServerOptions options;
    // Every line that clients can cause is written within it, those of the front door too.
    LogBudget logBudget;
    FrontDoor* front;
    GameSockets* sockets;
    QMap<PlayerId, Connection*> socketById;
    QHash<Connection*, PlayerId> idBySocket;
    ReceivedLog receivedLog;
    Delivery delivery;
    TextAudience* textAudience;
    EventAudience* eventAudience;
    QList<Audience*> audiences;

    // While stopping: the close status (0 otherwise), and the connections not yet closed.
    quint16 stopStatus = 0;
    qsizetype playersCut = 0;
    QSet<Connection*> closing;
    // Players whose connection has gone, in order, still to be announced: everybody else is
    // told of each leave, and a few hundred at once would stall the game for everyone.
    std::deque<PlayerId> departed;
    QTimer* departures;
};
