#include "network/frontdoor.h"

#include "network/clientaddress.h"
#include "network/proxyheader.h"
#include "operations/descriptors.h"
#include "operations/log.h"
#include "operations/logbudget.h"
#include "operations/metrics.h"
#include "websocket/requesthead.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <sys/socket.h>

namespace {

// A browser's request head is well under 2 KiB; anything larger is not a client of ours.
constexpr qint64 maximumHeadSize = 8 * 1024;
// A browser sends its head at once, within a round trip of connecting; this also bounds
// finishing the WebSocket opening handshake, which is answered on the next pass of the event
// loop once the head is complete.
constexpr int headDeadlineMs = 2000;
// No one address may hold more than this share of the connections still sending their head, and
// this host's own requests have as many again beyond the cap.
constexpr int pendingHeadsShareOfOneAddress = 16;
// After running out of descriptors, accepting pauses this long before it is tried again.
constexpr int acceptRetryMs = 100;
// Players join in bursts (a new world, a restart, a match starting): connections wait in the
// kernel's queue rather than being refused while the server takes them. The kernel caps it at
// net.core.somaxconn.
constexpr int listenBacklog = 4096;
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

const QByteArray tooManyRequests = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 1\r\n"
                                   "Content-Length: 0\r\nConnection: close\r\n\r\n";

} // namespace

const QByteArray FrontDoor::serviceUnavailable =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const QByteArray FrontDoor::badRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// What is known of a connection until its head is complete.
struct FrontDoor::Arrival {
    Purpose purpose;
    bool fromTrustedProxy;
    QHostAddress client; // the peer, until a trusted proxy says otherwise
    bool proxyHeaderRead = false;
    // Counted under the client's address; until then the per-address bounds wait.
    bool clientCounted = false;
    // Let in on this host's reserve of unfinished heads, which is for this host alone.
    bool onReserve = false;
    // The address the unfinished head counts under, null while it counts under none.
    QString pendingKey = QString();
    QTimer* deadline = nullptr;
};

FrontDoor::FrontDoor(const ServerOptions& options, LogBudget& logBudget, QObject* parent)
    : QObject(parent)
    , logBudget(logBudget)
    , proxies(options.trustedProxies, options.forwardedHeader)
    , maximumOpen(connectionCapacity(0))
    , maximumPlayers(connectionCapacity(options.maxConnections))
    , worldCap(options.maxPlayers)
    , maximumPerAddress(options.maxConnectionsPerAddress)
    , maximumPendingHeads(options.maxPendingHeads)
    , maximumPendingHeadsPerAddress(
          std::max(1, options.maxPendingHeads / pendingHeadsShareOfOneAddress))
    , ownHostReserve(maximumPendingHeadsPerAddress)
    , newConnections(options.maxNewConnectionsPerAddress)
    , refusals(logBudget) {
    metrics().playerCapacity = worldCap > 0 ? std::min(worldCap, maximumPlayers) : maximumPlayers;
    metrics().maxPlayers = worldCap;
}

QTcpServer* FrontDoor::newServer(Purpose purpose) {
    auto* server = new QTcpServer(this);
    server->setListenBacklogSize(listenBacklog);
    connect(server, &QTcpServer::newConnection, this,
            [this, server, purpose] { onNewConnection(server, purpose); });
    connect(server, &QTcpServer::acceptError, this, [this, server] { onAcceptError(server); });
    return server;
}

bool FrontDoor::listen(const ListenAddress& address, Purpose purpose) {
    QTcpServer* server = newServer(purpose);
    if (!server->listen(address.address, address.port)) {
        lastError = QStringLiteral("%1: %2").arg(addressWithPort(address.address, address.port),
                                                 server->errorString());
        delete server;
        return false;
    }
    servers.append({server, purpose});
    return true;
}

bool FrontDoor::adopt(int descriptor, Purpose purpose) {
    QTcpServer* server = newServer(purpose);
    if (!server->setSocketDescriptor(descriptor)) {
        lastError = QStringLiteral("socket %1 from the service manager: %2")
                        .arg(descriptor)
                        .arg(server->errorString());
        delete server;
        return false;
    }
    servers.append({server, purpose});
    return true;
}

void FrontDoor::close() {
    for (const auto& [server, purpose] : std::as_const(servers))
        server->close();
}

QStringList FrontDoor::addresses(Purpose purpose) const {
    QStringList list;
    for (const auto& [server, serves] : servers) {
        if (serves == purpose)
            list << addressWithPort(plainAddress(server->serverAddress()), server->serverPort());
    }
    return list;
}

// Qt stops accepting for good when accepting fails, as it does when descriptors run out; the
// server tries again shortly, by which time connections may have ended.
void FrontDoor::onAcceptError(QTcpServer* server) {
    QTimer::singleShot(acceptRetryMs, server, &QTcpServer::resumeAccepting);
}

void FrontDoor::onNewConnection(QTcpServer* server, Purpose purpose) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        const QHostAddress peer = plainAddress(socket->peerAddress());
        auto arrival = std::make_shared<Arrival>(Arrival{purpose, proxies.trusts(peer), peer});
        if (!admit(socket, *arrival))
            continue;
        // World updates are small and must leave at once, not wait for Nagle's algorithm.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, arrival] { inspect(socket, *arrival); });
        awaitHead(socket, arrival);
    }
}

// Counts the connection in, or refuses it at once when a bound is reached. Every link admitted
// is counted out when it is destroyed, whoever owns it by then. Behind a trusted proxy the
// client is not known yet, and the per-address bounds wait until it is.
bool FrontDoor::admit(QTcpSocket* socket, Arrival& arrival) {
    if (open >= maximumOpen) {
        ++metrics().refusedServerFull;
        refuse(socket, arrival.client, QStringLiteral("server full"));
        return false;
    }
    const int reserve = isOwnHost(arrival.client) ? ownHostReserve : 0;
    if (pendingHeads >= maximumPendingHeads + reserve) {
        ++metrics().refusedPendingHeads;
        refuse(socket, arrival.client, QStringLiteral("too many unfinished requests"));
        return false;
    }
    arrival.onReserve = pendingHeads >= maximumPendingHeads;
    if (!arrival.fromTrustedProxy && !admitClient(socket, arrival))
        return false;
    ++open;
    ++metrics().connectionsAccepted;
    connect(socket, &QObject::destroyed, this, [this] { --open; });
    return true;
}

// Counts a connection whose head is not yet complete under its client's address, once that is
// known, or refuses it when the address holds its share of unfinished heads or is at a bound of
// admitAddress. A head let in on this host's reserve that turns out to come from elsewhere
// (through a proxy here) is refused: the reserve is for this host's own checks.
bool FrontDoor::admitClient(QTcpSocket* socket, Arrival& arrival) {
    const QString key = capKey(arrival.client);
    if (!isOwnHost(arrival.client)) {
        if (arrival.onReserve) {
            ++metrics().refusedPendingHeads;
            refuse(socket, arrival.client, QStringLiteral("too many unfinished requests"));
            giveBackHead(arrival);
            return false;
        }
        if (byAddress.value(key).pendingHeads >= maximumPendingHeadsPerAddress) {
            ++metrics().refusedPendingHeads;
            refuse(socket, arrival.client,
                   QStringLiteral("too many unfinished requests from this address"));
            giveBackHead(arrival);
            return false;
        }
    }
    if (!admitAddress(socket, arrival.client)) {
        giveBackHead(arrival);
        return false;
    }
    ++byAddress[key].pendingHeads;
    arrival.pendingKey = key;
    arrival.clientCounted = true;
    return true;
}

// A refused link gives its place among the unfinished heads back at once, not when it is deleted
// on a later pass of the event loop: a flood that replaces such links must not keep the places.
void FrontDoor::giveBackHead(Arrival& arrival) {
    delete arrival.deadline;
    arrival.deadline = nullptr;
}

// Counts the connection in under its client's address, or refuses it when that address is at its
// cap or opens connections too fast. This host itself is exempt: a reverse proxy without a
// trusted address brings every player from here.
bool FrontDoor::admitAddress(QTcpSocket* socket, const QHostAddress& client) {
    const QString key = capKey(client);
    if (!isOwnHost(client)) {
        if (byAddress.value(key).open >= maximumPerAddress) {
            ++metrics().refusedPerAddress;
            refuse(socket, client, QStringLiteral("too many connections from this address"));
            return false;
        }
        if (!newConnections.admit(key)) {
            ++metrics().refusedTooFast;
            refuse(socket, client, QStringLiteral("too many new connections from this address"),
                   tooManyRequests);
            return false;
        }
    }
    ++byAddress[key].open;
    connect(socket, &QObject::destroyed, this, [this, key] { countOut(key, &AddressCount::open); });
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
void FrontDoor::awaitHead(QTcpSocket* socket, const std::shared_ptr<Arrival>& arrival) {
    ++pendingHeads;
    arrival->deadline = new QTimer(socket);
    connect(arrival->deadline, &QObject::destroyed, this, [this, arrival] {
        --pendingHeads;
        if (!arrival->pendingKey.isNull())
            countOut(arrival->pendingKey, &AddressCount::pendingHeads);
    });
    arrival->deadline->setSingleShot(true);
    connect(arrival->deadline, &QTimer::timeout, socket, [socket] {
        ++metrics().headsTimedOut;
        socket->abort();
    });
    arrival->deadline->start(headDeadlineMs);
    if (socket->bytesAvailable() > 0)
        inspect(socket, *arrival);
}

// The answer goes straight to the kernel, which takes so little at once, and the descriptor is
// given back at once: a refused client must not hold what the others need.
void FrontDoor::refuse(QTcpSocket* socket, const QHostAddress& client, const QString& reason,
                       const QByteArray& answer) {
    refusals.refused(client.toString(), reason);
    const int descriptor = static_cast<int>(socket->socketDescriptor());
    ::send(descriptor, answer.constData(), static_cast<size_t>(answer.size()),
           MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    socket->readAll();
    socket->abort();
    socket->deleteLater();
}

// A trusted proxy may open with a PROXY header naming the client; it is taken off the stream, so
// that what follows is the client's own request. False while more is needed or when the link
// has been closed.
bool FrontDoor::readProxyHeaderOf(QTcpSocket* socket, Arrival& arrival) {
    const ProxyHeader header = readProxyHeader(socket->peek(maximumHeadSize));
    switch (header.status) {
    case ProxyHeader::Status::Incomplete:
        return false;
    case ProxyHeader::Status::Invalid:
        ++metrics().badProxyHeaders;
        socket->abort();
        return false;
    case ProxyHeader::Status::Complete:
        socket->read(header.length);
        if (!header.source.isNull())
            arrival.client = header.source;
        // The client is counted under its address from here on, its head still to come; a proxy
        // in front of a proxy names the client in the head.
        if (!proxies.trusts(arrival.client) && !admitClient(socket, arrival))
            return false;
        break;
    case ProxyHeader::Status::Absent:
        break;
    }
    arrival.proxyHeaderRead = true;
    return true;
}

void FrontDoor::inspect(QTcpSocket* socket, Arrival& arrival) {
    if (arrival.fromTrustedProxy && !arrival.proxyHeaderRead && !readProxyHeaderOf(socket, arrival))
        return;
    const QByteArray bytes = completeHead(socket);
    if (bytes.isEmpty()) {
        if (socket->bytesAvailable() >= maximumHeadSize) {
            ++metrics().headsTooLarge;
            socket->abort();
        }
        return;
    }
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    delete arrival.deadline;
    const RequestHead head(bytes);
    if (!arrival.clientCounted) {
        // Still a trusted proxy, the one connected or one that a trusted proxy in front of it
        // names in its PROXY header: the forwarded header names the client.
        const std::optional<QHostAddress> client = proxies.forwardedClient(arrival.client, head);
        if (!client) {
            ++metrics().badForwardedAddresses;
            refuse(socket, arrival.client, QStringLiteral("the client's address cannot be read"),
                   badRequest);
            return;
        }
        arrival.client = *client;
        if (!admitAddress(socket, arrival.client))
            return;
    }
    answer(socket, head, arrival);
}

void FrontDoor::answer(QTcpSocket* socket, const RequestHead& head, const Arrival& arrival) {
    const bool forGame = arrival.purpose == Purpose::Game;
    if (forGame && isWebSocketUpgrade(head)) {
        handOver(socket, head, arrival.client);
        return;
    }
    const bool metricsApart =
        std::any_of(servers.cbegin(), servers.cend(),
                    [](const auto& server) { return server.second == Purpose::Monitoring; });
    const PageServer::Scope scope = !forGame       ? PageServer::Scope::Monitoring
                                    : metricsApart ? PageServer::Scope::GameWithoutMetrics
                                                   : PageServer::Scope::Everything;
    const PageServer::Answer answer = pages.answer(head, scope);
    if (answer.logRequest)
        logBudget.write(
            QStringLiteral("Page request from %1: %2 %3")
                .arg(arrival.client.toString(),
                     cutForLog(QString::fromLatin1(head.requestLine()), loggedRequestLine),
                     QString::number(answer.status)));
    socket->write(answer.bytes);
    socket->disconnectFromHost();
}

// Only players count against the caps on players: the page, health checks and scrapes are still
// answered when the server is full. A player is counted from here until its link is gone, so
// joins that arrive together can never take more seats than there are. Beyond the world's own cap
// a browser is told why in a close frame, which a page can read where it cannot read the status
// of a refused handshake; beyond what the descriptors allow it costs nothing more than a refusal.
void FrontDoor::handOver(QTcpSocket* socket, const RequestHead& head, const QHostAddress& client) {
    if (players >= maximumPlayers) {
        ++metrics().refusedServerFull;
        refuse(socket, client, QStringLiteral("server full"));
        return;
    }
    // The new owner decides when the link is freed.
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (worldCap > 0 && players >= worldCap) {
        ++metrics().refusedWorldFull;
        refusals.refused(client.toString(), QStringLiteral("world full"));
        emit fullWorldRequested(socket, head, client);
        return;
    }
    ++players;
    connect(socket, &QObject::destroyed, this, [this] { --players; });
    emit webSocketRequested(socket, head, client);
}
