#include "network/incoming.h"

#include "network/connection.h"
#include "network/frontdoor.h"
#include "operations/headless.h"
#include "operations/log.h"
#include "operations/metrics.h"
#include "protocol/messages.h"
#include "protocol/template.h"
#include "websocket/deflate.h"
#include "websocket/frames.h"
#include "world/random.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>

using namespace websocket;

namespace {

// Command words are at most nine characters; this leaves room for any sane client and keeps a
// hostile one from making the server buffer a huge frame.
constexpr qint64 maximumIncomingSize = 4 * 1024;
// Short messages gain nothing from compression; they go as they are to every client.
constexpr qsizetype smallestCompressed = 64;

qint64 lastPlayerId = 0;

} // namespace

Incoming::Incoming(const ServerOptions& options, QObject* parent)
    : QObject(parent)
    , options(options)
    , front(new FrontDoor(options, this)) {
    random15::seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    if (options.compressionLevel > 0)
        deflater = std::make_unique<Deflater>(options.compressionLevel);

    if (front->listen(QHostAddress::AnyIPv4, options.port)) {
        writeLog(QStringLiteral("Server is listening on port %1 at all TCP devices").arg(options.port));
        metrics().listening = true;
    } else {
        reportListenFailure(front->errorString());
    }
    connect(front, &FrontDoor::webSocketRequested, this, &Incoming::onUpgradeRequested);
}

Incoming::~Incoming() {
    metrics().listening = false;
    writeLog(QStringLiteral("Stopped listening"));
    // Connections still open are closed with this object, without a leave for their players.
    for (Connection* socket : std::as_const(socketById))
        socket->disconnect(this);
}

void Incoming::reportListenFailure(const QString& errorText) {
    writeLog(QStringLiteral("Error: Can't launch server"));
    reportToOperator(QStringLiteral("QWsServer error"), errorText);
}

void Incoming::onUpgradeRequested(QTcpSocket* link, const QByteArray& head) {
    const Connection::Limits limits{maximumIncomingSize, options.maxMessagesPerSecond};
    auto* socket = new Connection(link, limits, this);
    if (!socket->answerHandshake(head, deflater != nullptr)) {
        connect(socket, &Connection::closed, socket, &QObject::deleteLater);
        return;
    }
    onClientConnection(socket);
}

void Incoming::onClientConnection(Connection* socket) {
    const PlayerId id = ++lastPlayerId;
    socketById.insert(id, socket);
    idBySocket.insert(socket, id);
    ++metrics().playersConnected;

    connect(socket, &Connection::textReceived, this,
            [this, socket](const QString& data) { onDataReceived(socket, data); });
    connect(socket, &Connection::closed, this, [this, socket] { onClientDisconnection(socket); });
    connect(socket, &Connection::pongReceived, this, &Incoming::onPong);
    connect(socket, &Connection::flooding, this, [id] {
        ++metrics().droppedForFlooding;
        writeLog(QStringLiteral("Player %1 dropped for flooding").arg(id));
    });

    writeLog(QStringLiteral("Client connected from %1").arg(socket->peerAddress().toString()));
    sendPlayerData(id, protocol::welcome(id));
    emit newPlayer(id);
    // Only now, with the player known to everybody, is what the client sent behind its head
    // handled: a command there counts, and a close there ends a registered player.
    socket->start();
}

const QByteArray& Incoming::frameFor(const Connection& socket, Framed& framed) {
    if (!socket.compresses() || !deflater || framed.utf8.size() < smallestCompressed)
        return framed.plain;
    if (framed.compressed.isEmpty())
        framed.compressed = frame(Opcode::Text, deflater->compress(framed.utf8), Compression::Deflated);
    return framed.compressed;
}

void Incoming::sendPlayerData(PlayerId id, QString text) {
    writeSendLog(id, text);
    Connection* socket = socketById.value(id);
    if (!socket)
        return;
    if (socket->lagMs() > options.maxLagMs) {
        dropForNotReading(socket, id);
        return;
    }
    Framed& framed = frames.of(text, [](const QString& t) {
        const QByteArray utf8 = t.toUtf8();
        return Framed{utf8, frame(Opcode::Text, utf8), {}};
    });
    const QByteArray& bytes = frameFor(*socket, framed);
    ++metrics().messagesSent;
    metrics().bytesSent += static_cast<quint64>(bytes.size());
    socket->send(bytes);
}

// The trail snapshot of a big world runs to megabytes: it is sent as it is, from the world's own
// shared pieces, since compressing it would cost the step far more than joining otherwise does.
void Incoming::sendPlayerPieces(PlayerId id, const QList<QByteArray>& utf8Pieces) {
    qsizetype length = 0;
    for (const QByteArray& piece : utf8Pieces)
        length += piece.size();
    writeSendLog(id, utf8Pieces);
    Connection* socket = socketById.value(id);
    if (!socket)
        return;
    const QByteArray header = frameHeader(Opcode::Text, static_cast<quint64>(length));
    ++metrics().messagesSent;
    metrics().bytesSent += static_cast<quint64>(header.size() + length);
    socket->sendExempt(header, utf8Pieces);
}

void Incoming::dropForNotReading(Connection* socket, PlayerId id) {
    ++metrics().droppedForNotReading;
    writeLog(QStringLiteral("Player %1 dropped for not reading").arg(id));
    socket->drop();
}

void Incoming::closeAll(quint16 status) {
    for (Connection* socket : std::as_const(socketById))
        socket->close(status);
}

void Incoming::onDataReceived(Connection* socket, const QString& data) {
    if (data.isEmpty())
        return;
    const auto entry = idBySocket.constFind(socket);
    if (entry == idBySocket.cend())
        return;
    const PlayerId id = entry.value();
    writeLog(protocol::fillTemplate(u"Player %2: %1", {data, QString::number(id)}));
    emit gotPlayerData(id, data);
}

void Incoming::onPong(quint64 elapsedTime) {
    writeLog(QStringLiteral("ping: ") + QString::number(elapsedTime) + QStringLiteral(" ms"));
}

void Incoming::onClientDisconnection(Connection* socket) {
    // Everybody else is told, so a leave writes as many log lines as there are players.
    LogBatch batch;
    const auto entry = idBySocket.constFind(socket);
    if (entry == idBySocket.cend())
        return;
    const PlayerId id = entry.value();
    socketById.remove(id);
    idBySocket.remove(socket);
    --metrics().playersConnected;
    socket->deleteLater();
    writeLog(QStringLiteral("Player %1 disconnected").arg(id));
    emit lostPlayer(id);
}
