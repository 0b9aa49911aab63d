#pragma once

#include "network/sametext.h"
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
#include <memory>

class Connection;
class FrontDoor;
class QHostAddress;
class QTcpSocket;
class QTimer;
class RequestHead;
namespace websocket {
class Deflater;
}

// The server's only network component: gives every WebSocket connection a fresh PlayerId, greets
// it, turns its text messages into gotPlayerData and carries the world's messages to players.
// Every event is written to the log.
class Incoming : public QObject, public ISendPlayerData {
    Q_OBJECT

public:
    explicit Incoming(const ServerOptions& options, QObject* parent = nullptr);
    ~Incoming() override;

    void sendPlayerData(PlayerId id, QString text) override;
    void sendPlayerPieces(PlayerId id, const QList<QByteArray>& utf8Pieces) override;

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

private slots:
    void onClientConnection(Connection* socket);

private:
    // The connection is bound into each subscription: asking Qt for the sender walks every
    // connection made to this object, which costs as much as the players are many.
    void onDataReceived(Connection* socket, const QString& data);
    void onPong(PlayerId id, quint64 elapsedTime);
    void onClientDisconnection(Connection* socket);
    bool listen();
    void onUpgradeRequested(QTcpSocket* link, const RequestHead& head, const QHostAddress& client);
    void finishStopping();
    void announceDepartures();
    void reportListenFailure(const QString& errorText);
    void dropForNotReading(Connection* socket, PlayerId id);

    // A message framed once for every recipient: as it is, and compressed for the clients that
    // negotiated compression (made the first time one of them is sent it).
    struct Framed {
        QByteArray utf8;
        QByteArray plain;
        QByteArray compressed;
    };
    const QByteArray& frameFor(const Connection& socket, Framed& framed);

    const ServerOptions options;
    FrontDoor* front;
    QMap<PlayerId, Connection*> socketById;
    QHash<Connection*, PlayerId> idBySocket;
    std::unique_ptr<websocket::Deflater> deflater;
    SameText<Framed> frames;

    // While stopping: the close status (0 otherwise), and the connections not yet closed.
    quint16 stopStatus = 0;
    qsizetype playersCut = 0;
    QSet<Connection*> closing;
    ReceivedLog receivedLog;
    // Players whose connection has gone, in order, still to be announced: everybody else is
    // told of each leave, and a few hundred at once would stall the game for everyone.
    std::deque<PlayerId> departed;
    QTimer* departures;
};
