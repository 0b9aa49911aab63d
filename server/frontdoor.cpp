#include "frontdoor.h"

#include "log.h"
#include "requesthead.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// A browser's request head is well under 2 KiB; anything larger is not a client of ours.
constexpr qint64 maximumHeadSize = 8 * 1024;
// Also the bound on finishing the WebSocket opening handshake: once the head is complete it is
// answered on the next pass of the event loop.
constexpr int headDeadlineMs = 5000;

QByteArray completeHead(QTcpSocket* socket) {
    const QByteArray buffered = socket->peek(maximumHeadSize);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : buffered.left(end + 4);
}

bool isWebSocketUpgrade(const QByteArray& head) {
    return headerValue(head, "upgrade").toLower() == "websocket";
}

} // namespace

FrontDoor::FrontDoor(QObject* parent)
    : QObject(parent)
    , tcpServer(new QTcpServer(this)) {
    connect(tcpServer, &QTcpServer::newConnection, this, &FrontDoor::onNewConnection);
}

bool FrontDoor::listen(const QHostAddress& address, quint16 port) {
    return tcpServer->listen(address, port);
}

QString FrontDoor::errorString() const {
    return tcpServer->errorString();
}

void FrontDoor::onNewConnection() {
    while (QTcpSocket* socket = tcpServer->nextPendingConnection()) {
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
        emit webSocketRequested(socket);
        return;
    }
    const PageServer::Answer answer = pages.answer(head);
    writeLog(QStringLiteral("Page request from %1: %2 %3")
                 .arg(socket->peerAddress().toString(),
                      QString::fromLatin1(head.left(head.indexOf('\r'))),
                      QString::number(answer.status)));
    socket->write(answer.bytes);
    socket->disconnectFromHost();
}
