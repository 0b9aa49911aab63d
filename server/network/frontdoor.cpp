#include "network/frontdoor.h"

#include "operations/descriptors.h"
#include "operations/log.h"
#include "operations/metrics.h"
#include "network/requesthead.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace {

// A browser's request head is well under 2 KiB; anything larger is not a client of ours.
constexpr qint64 maximumHeadSize = 8 * 1024;
// Also the bound on finishing the WebSocket opening handshake: once the head is complete it is
// answered on the next pass of the event loop.
constexpr int headDeadlineMs = 5000;
// After running out of descriptors, accepting pauses this long before it is tried again.
constexpr int acceptRetryMs = 100;

QByteArray completeHead(QTcpSocket* socket) {
    const QByteArray buffered = socket->peek(maximumHeadSize);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : buffered.left(end + 4);
}

bool isWebSocketUpgrade(const QByteArray& head) {
    return headerValue(head, "upgrade").toLower() == "websocket";
}

// A reverse proxy on the same host brings every player from here.
bool isOwnHost(const QHostAddress& address) {
    return address == QHostAddress(QHostAddress::LocalHost) ||
           address == QHostAddress(QHostAddress::LocalHostIPv6);
}

const QByteArray serviceUnavailable = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                      "Connection: close\r\n\r\n";

} // namespace

FrontDoor::FrontDoor(const ServerOptions& options, QObject* parent)
    : QObject(parent)
    , tcpServer(new QTcpServer(this))
    , maximumConnections(connectionCapacity(options.maxConnections))
    , maximumPerAddress(options.maxConnectionsPerAddress) {
    connect(tcpServer, &QTcpServer::newConnection, this, &FrontDoor::onNewConnection);
    connect(tcpServer, &QTcpServer::acceptError, this, &FrontDoor::onAcceptError);
}

bool FrontDoor::listen(const QHostAddress& address, quint16 port) {
    return tcpServer->listen(address, port);
}

QString FrontDoor::errorString() const {
    return tcpServer->errorString();
}

// Qt stops accepting for good when accepting fails, as it does when descriptors run out; the
// server tries again shortly, by which time connections may have ended.
void FrontDoor::onAcceptError() {
    QTimer::singleShot(acceptRetryMs, tcpServer, &QTcpServer::resumeAccepting);
}

void FrontDoor::onNewConnection() {
    while (QTcpSocket* socket = tcpServer->nextPendingConnection()) {
        if (!admit(socket))
            continue;
        // World updates are small and must leave at once, not wait for Nagle's algorithm.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        deadline->start(headDeadlineMs);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, deadline] { inspect(socket, deadline); });
        if (socket->bytesAvailable() > 0)
            inspect(socket, deadline);
    }
}

// Counts the connection in, or refuses it at once when a cap is reached. Every link admitted is
// counted out when it is destroyed, whoever owns it by then.
bool FrontDoor::admit(QTcpSocket* socket) {
    const QHostAddress address = socket->peerAddress();
    const QString key = address.toString();
    if (open >= maximumConnections) {
        refuse(socket, QStringLiteral("server full"));
        return false;
    }
    if (!isOwnHost(address) && openByAddress.value(key) >= maximumPerAddress) {
        refuse(socket, QStringLiteral("too many connections from this address"));
        return false;
    }
    ++open;
    ++openByAddress[key];
    ++metrics().connectionsAccepted;
    connect(socket, &QObject::destroyed, this, [this, key] {
        --open;
        if (--openByAddress[key] == 0)
            openByAddress.remove(key);
    });
    return true;
}

// The answer goes straight to the kernel, which takes so little at once, and the descriptor is
// given back at once: a refused client must not hold what the others need.
void FrontDoor::refuse(QTcpSocket* socket, const QString& reason) {
    ++metrics().connectionsRefused;
    writeLog(QStringLiteral("Connection from %1 refused: %2")
                 .arg(socket->peerAddress().toString(), reason));
    const int descriptor = static_cast<int>(socket->socketDescriptor());
    ::send(descriptor, serviceUnavailable.constData(), static_cast<size_t>(serviceUnavailable.size()),
           MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    socket->readAll();
    socket->abort();
    socket->deleteLater();
}

void FrontDoor::inspect(QTcpSocket* socket, QTimer* deadline) {
    const QByteArray head = completeHead(socket);
    if (head.isEmpty()) {
        if (socket->bytesAvailable() >= maximumHeadSize)
            socket->abort();
        return;
    }
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    delete deadline;
    if (isWebSocketUpgrade(head)) {
        // The new owner decides when the link is freed.
        disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        emit webSocketRequested(socket, head);
        return;
    }
    const PageServer::Answer answer = pages.answer(head);
    if (answer.logRequest)
        writeLog(QStringLiteral("Page request from %1: %2 %3")
                     .arg(socket->peerAddress().toString(),
                          QString::fromLatin1(head.left(head.indexOf('\r'))),
                          QString::number(answer.status)));
    socket->write(answer.bytes);
    socket->disconnectFromHost();
}
