#include "incoming.h"

#include "frontdoor.h"
#include "headless.h"
#include "log.h"
#include "protocol/messages.h"
#include "protocol/template.h"
#include "textframe.h"
#include "world/random.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMessageBox>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdio>
#include <sys/socket.h>

namespace {

// Command words are at most nine characters; this leaves room for any sane client and keeps a
// hostile one from making the server buffer a huge frame.
constexpr qint64 maximumIncomingSize = 4 * 1024;
// World updates of a thousand players are about 60 KiB; a client this far behind has stopped
// reading. The bound is checked before a message is queued, so one large message (the trail
// snapshot of a big world) never counts against a client by itself.
constexpr qint64 maximumUnsentBytes = 8 * 1024 * 1024;

qint64 lastPlayerId = 0;

// The same for a TCP link and for the WebSocket connection over it.
template <typename Socket> QString endpointOf(const Socket* socket) {
    return socket->peerAddress().toString() + u' ' + QString::number(socket->peerPort());
}

} // namespace

Incoming::Incoming(quint16 port, QObject* parent)
    : QObject(parent)
    , server(new QWebSocketServer(QStringLiteral("Grellow Server"), QWebSocketServer::NonSecureMode,
                                  this))
    , front(new FrontDoor(this)) {
    random15::seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));

    if (front->listen(QHostAddress::AnyIPv4, port))
        writeLog(QStringLiteral("Server is listening on port %1 at all TCP devices").arg(port));
    else
        reportListenFailure(front->errorString());

    connect(front, &FrontDoor::webSocketRequested, this, &Incoming::onUpgradeRequested);
    connect(server, &QWebSocketServer::newConnection, this, &Incoming::onClientConnection);
}

Incoming::~Incoming() {
    writeLog(QStringLiteral("Stopped listening"));
}

void Incoming::reportListenFailure(const QString& errorText) {
    writeLog(QStringLiteral("Error: Can't launch server"));
    // Nobody could dismiss a box on a headless server: the person who started it reads stderr.
    if (!isHeadless())
        QMessageBox::critical(nullptr, QStringLiteral("QWsServer error"), errorText);
    else
        std::fprintf(stderr, "QWsServer error: %s\n", qPrintable(errorText));
}

void Incoming::onClientConnection() {
    QWebSocket* socket = server->nextPendingConnection();
    // The WebSocket server hands connections out without an owner; it owns them here, so that
    // whatever is still open at shutdown is closed and freed with it.
    socket->setParent(server);
    socket->setMaxAllowedIncomingFrameSize(maximumIncomingSize);
    socket->setMaxAllowedIncomingMessageSize(maximumIncomingSize);

    const PlayerId id = ++lastPlayerId;
    socketById.insert(id, socket);
    idBySocket.insert(socket, id);
    linkOf.insert(socket, awaitingUpgrade.take(endpointOf(socket)));

    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& data) { onDataReceived(socket, data); });
    connect(socket, &QWebSocket::disconnected, this,
            [this, socket] { onClientDisconnection(socket); });
    connect(socket, &QWebSocket::pong, this, &Incoming::onPong);

    writeLog(QStringLiteral("Client connected from %1").arg(socket->peerAddress().toString()));
    sendPlayerData(id, protocol::welcome(id));
    emit newPlayer(id);
}

void Incoming::onUpgradeRequested(QTcpSocket* link) {
    const QString endpoint = endpointOf(link);
    awaitingUpgrade.insert(endpoint, link);
    // A link whose handshake fails is closed and deleted without ever becoming a connection.
    connect(link, &QObject::destroyed, this, [this, endpoint, link] {
        if (awaitingUpgrade.value(endpoint) == link)
            awaitingUpgrade.remove(endpoint);
    });
    server->handleConnection(link);
}

void Incoming::sendPlayerData(PlayerId id, QString text) {
    writeSendLog(id, text);
    QWebSocket* socket = socketById.value(id);
    if (!socket || dropped.contains(socket))
        return;
    QTcpSocket* link = linkOf.value(socket);
    if (!link || link->state() != QAbstractSocket::ConnectedState)
        return;
    if (link->bytesToWrite() > maximumUnsentBytes) {
        dropForNotReading(socket);
        return;
    }
    writeFrame(link, frames.of(text, [](const QString& t) { return textFrame(t.toUtf8()); }));
}

void Incoming::sendPlayerPieces(PlayerId id, const QList<QByteArray>& utf8Pieces) {
    sendPlayerData(id, QString::fromUtf8(utf8Pieces.join()));
}

// While Qt holds nothing unsent for the link, the frame goes to the kernel at once: every player
// gets the update in the same order in every step, and the event loop has no per-socket write
// to arrange. Whatever the kernel does not take now is queued behind in Qt's buffer, so frames
// stay whole and in order.
void Incoming::writeFrame(QTcpSocket* link, const QByteArray& frame) {
    qsizetype sent = 0;
    if (link->bytesToWrite() == 0) {
        const ssize_t written =
            ::send(static_cast<int>(link->socketDescriptor()), frame.constData(),
                   static_cast<size_t>(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        sent = written > 0 ? written : 0;
    }
    if (sent == 0)
        link->write(frame);
    else if (sent < frame.size())
        link->write(frame.sliced(sent));
}

void Incoming::dropForNotReading(QWebSocket* socket) {
    dropped.insert(socket);
    writeLog(QStringLiteral("Player %1 dropped for not reading").arg(idBySocket.value(socket)));
    QMetaObject::invokeMethod(socket, &QWebSocket::abort, Qt::QueuedConnection);
}

void Incoming::onDataReceived(QWebSocket* socket, const QString& data) {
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

void Incoming::onClientDisconnection(QWebSocket* socket) {
    // Everybody else is told, so a leave writes as many log lines as there are players.
    LogBatch batch;
    const auto entry = idBySocket.constFind(socket);
    if (entry == idBySocket.cend())
        return;
    const PlayerId id = entry.value();
    socketById.remove(id);
    idBySocket.remove(socket);
    linkOf.remove(socket);
    dropped.remove(socket);
    socket->deleteLater();
    writeLog(QStringLiteral("Player %1 disconnected").arg(id));
    emit lostPlayer(id);
}
