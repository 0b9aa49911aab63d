#include "network/frontdoor.h"

#include "network/requesthead.h"
#include "operations/descriptors.h"
#include "operations/log.h"
#include "operations/metrics.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <sys/socket.h>

namespace {

// A browser's request head is well under 2 KiB; anything larger is not a client of ours.
constexpr qint64 maximumHeadSize = 8 * 1024;
// A browser sends its head at once, within a round trip of connecting; this also bounds
// finishing the WebSocket opening handshake, which is answered on the next pass of the event
// loop once the head is complete.
constexpr int headDeadlineMs = 2000;
// No one address may hold more than this share of the connections still sending their head.
constexpr int pendingHeadsShareOfOneAddress = 16;
// After running out of descriptors, accepting pauses this long before it is tried again.
constexpr int acceptRetryMs = 100;
// A page request's line is logged up to this many characters.
constexpr qsizetype loggedRequestLine = 200;

QByteArray completeHead(QTcpSocket* socket) {
    const QByteArray buffered = socket->peek(maximumHeadSize);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : buffered.left(end + 4);
}

bool isWebSocketUpgrade(const RequestHead& head) {
    return head.value("upgrade").toLower() == "websocket";
}

// A reverse proxy on the same host brings every player from here, over IPv4 (also in its
// IPv4-mapped IPv6 form, as a dual-stack socket sees it) or IPv6.
bool isOwnHost(const QHostAddress& address) {
    return address.isEqual(QHostAddress(QHostAddress::LocalHost),
                           QHostAddress::ConvertV4MappedToIPv4) ||
           address.isEqual(QHostAddress(QHostAddress::LocalHostIPv6),
                           QHostAddress::StrictConversion);
}

// The address a client is counted under, and whether the per-address bounds apply to it.
struct ClientAddress {
    QString key;
    bool bounded;
};

ClientAddress clientAddressOf(const QTcpSocket* socket) {
    const QHostAddress address = socket->peerAddress();
    return {address.toString(), !isOwnHost(address)};
}

const QByteArray tooManyRequests = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 1\r\n"
                                   "Content-Length: 0\r\nConnection: close\r\n\r\n";

} // namespace

const QByteArray FrontDoor::serviceUnavailable =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

FrontDoor::FrontDoor(const ServerOptions& options, QObject* parent)
    : QObject(parent)
    , tcpServer(new QTcpServer(this))
    , maximumOpen(connectionCapacity(0))
    , maximumPlayers(connectionCapacity(options.maxConnections))
    , maximumPerAddress(options.maxConnectionsPerAddress)
    , maximumPendingHeads(options.maxPendingHeads)
    , maximumPendingHeadsPerAddress(
          std::max(1, options.maxPendingHeads / pendingHeadsShareOfOneAddress))
    , newConnections(options.maxNewConnectionsPerAddress) {
    metrics().playerCapacity = maximumPlayers;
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
        awaitHead(socket, clientAddressOf(socket).key);
    }
}

// Counts the connection in, or refuses it at once when a bound is reached. Every link admitted
// is counted out when it is destroyed, whoever owns it by then.
bool FrontDoor::admit(QTcpSocket* socket) {
    const ClientAddress address = clientAddressOf(socket);
    const AddressCount counted = byAddress.value(address.key);
    if (open >= maximumOpen) {
        refuse(socket, QStringLiteral("server full"));
        return false;
    }
    if (address.bounded && counted.open >= maximumPerAddress) {
        refuse(socket, QStringLiteral("too many connections from this address"));
        return false;
    }
    if (address.bounded && !newConnections.admit(address.key)) {
        ++metrics().connectionsRefusedTooFast;
        refuse(socket, QStringLiteral("too many new connections from this address"),
               tooManyRequests);
        return false;
    }
    if (pendingHeads >= maximumPendingHeads) {
        ++metrics().connectionsRefusedPendingHeads;
        refuse(socket, QStringLiteral("too many unfinished requests"));
        return false;
    }
    if (address.bounded && counted.pendingHeads >= maximumPendingHeadsPerAddress) {
        ++metrics().connectionsRefusedPendingHeads;
        refuse(socket, QStringLiteral("too many unfinished requests from this address"));
        return false;
    }
    ++open;
    ++byAddress[address.key].open;
    ++metrics().connectionsAccepted;
    connect(socket, &QObject::destroyed, this, [this, key = address.key] {
        --open;
        countOut(key, &AddressCount::open);
    });
    return true;
}

// A link is destroyed before the head's timer it holds, so an address is forgotten only once
// both its counts are back at nothing.
void FrontDoor::countOut(const QString& key, int AddressCount::*count) {
    const auto counted = byAddress.find(key);
    --((*counted).*count);
    if (counted->open == 0 && counted->pendingHeads == 0)
        byAddress.erase(counted);
}

// The head has a deadline of its own, and counts as pending for as long as its timer lives: the
// timer goes when the head is complete, or with the link.
void FrontDoor::awaitHead(QTcpSocket* socket, const QString& key) {
    ++pendingHeads;
    ++byAddress[key].pendingHeads;
    auto* deadline = new QTimer(socket);
    connect(deadline, &QObject::destroyed, this, [this, key] {
        --pendingHeads;
        countOut(key, &AddressCount::pendingHeads);
    });
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
    deadline->start(headDeadlineMs);
    connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, deadline] { inspect(socket, deadline); });
    if (socket->bytesAvailable() > 0)
        inspect(socket, deadline);
}

// The answer goes straight to the kernel, which takes so little at once, and the descriptor is
// given back at once: a refused client must not hold what the others need.
void FrontDoor::refuse(QTcpSocket* socket, const QString& reason, const QByteArray& answer) {
    ++metrics().connectionsRefused;
    refusals.refused(socket->peerAddress().toString(), reason);
    const int descriptor = static_cast<int>(socket->socketDescriptor());
    ::send(descriptor, answer.constData(), static_cast<size_t>(answer.size()),
           MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    socket->readAll();
    socket->abort();
    socket->deleteLater();
}

void FrontDoor::inspect(QTcpSocket* socket, QTimer* deadline) {
    const QByteArray bytes = completeHead(socket);
    if (bytes.isEmpty()) {
        if (socket->bytesAvailable() >= maximumHeadSize)
            socket->abort();
        return;
    }
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    delete deadline;
    const RequestHead head(bytes);
    if (isWebSocketUpgrade(head)) {
        handOver(socket, head);
        return;
    }
    const PageServer::Answer answer = pages.answer(head);
    if (answer.logRequest)
        writeLog(QStringLiteral("Page request from %1: %2 %3")
                     .arg(socket->peerAddress().toString(),
                          cutForLog(QString::fromLatin1(head.requestLine()), loggedRequestLine),
                          QString::number(answer.status)));
    socket->write(answer.bytes);
    socket->disconnectFromHost();
}

// Only players count against the cap on players: the page, health checks and scrapes are still
// answered when the server is full.
void FrontDoor::handOver(QTcpSocket* socket, const RequestHead& head) {
    if (players >= maximumPlayers) {
        refuse(socket, QStringLiteral("server full"));
        return;
    }
    ++players;
    connect(socket, &QObject::destroyed, this, [this] { --players; });
    // The new owner decides when the link is freed.
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    emit webSocketRequested(socket, head);
}
