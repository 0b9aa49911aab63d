#pragma once

#include "network/connection.h"
#include "network/sametext.h"
#include "operations/options.h"
#include "operations/receivedlog.h"
#include "world/isendplayerdata.h"
#include "websocket/frames.h"
#include "world/playerid.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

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
    void sendStepEvents(const World& world, const StepEvents& events) override;
    void sendWorldState(PlayerId id, const World& world) override;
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
    void dropForNotReading(Connection* socket, PlayerId id);

    // A message framed once for every recipient: as it is, and compressed for the clients that
    // negotiated compression (made the first time one of them is sent it).
    struct Framed {
        QByteArray payload;
        QByteArray plain;
        QByteArray compressed;
        websocket::Opcode opcode = websocket::Opcode::Text;
    };
    const QByteArray& frameFor(const Connection& socket, Framed& framed);
    // False when the player is so far behind that it has been dropped for not reading.
    bool keepsUp(Connection* socket, PlayerId id);
    // Queues one frame and counts it.
    void transmit(Connection* socket, const QByteArray& bytes);
    // Both: a frame made for this player alone, or for many alike.
    void deliver(Connection* socket, PlayerId id, const QByteArray& bytes);
    // Sends one binary message of the event protocol to one player, described in the log.
    void sendEventMessage(PlayerId id, const QByteArray& message, const QString& description);

    const ServerOptions options;
    FrontDoor* front;
    QMap<PlayerId, Connection*> socketById;
    QHash<Connection*, PlayerId> idBySocket;
    // When each client of the event protocol was last sent the world state, against resync
    // requests coming faster than a client can need them.
    QHash<PlayerId, qint64> worldStateSentAtMs;
    // The world state takes tens of milliseconds to make in a world of a million trail points,
    // and every client of the event protocol that joins or asks to be set right needs one. One
    // made in the last second is shared instead, followed by the step messages since, which
    // bring a client from it to now exactly as they brought everybody else; so joins cost the
    // game at most one world state a second however many come.
    struct SharedWorldState {
        QByteArray message;
        quint64 step = 0;
        qint64 madeAtMs = 0;
        QString description; // for the log
        std::vector<Framed> stepsSince; // the steps after `step`, as sent
    };
    std::optional<SharedWorldState> sharedWorldState;
    QElapsedTimer sharedWorldStateClock;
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
