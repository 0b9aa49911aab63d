#include "network/incoming.h"

#include "network/connection.h"
#include "network/eventaudience.h"
#include "network/frontdoor.h"
#include "network/gamesockets.h"
#include "network/textaudience.h"
#include "operations/headless.h"
#include "operations/log.h"
#include "operations/metrics.h"
#include "operations/socketactivation.h"
#include "protocol/binary/format.h"
#include "websocket/frames.h"
#include "world/random.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

using namespace websocket;

namespace {

// Command words are at most nine characters; this leaves room for any sane client and keeps a
// hostile one from making the server buffer a huge frame.
constexpr qint64 maximumIncomingSize = 4 * 1024;
// An orderly stop waits this long at most for the close frames to go out. Each connection cuts a
// client that does not take its close frame after two seconds, so this is rarely reached.
constexpr int stopWaitMs = 3000;
// A socket handed over by systemd under this name (FileDescriptorName=) serves the metrics.
const QString metricsSocketName = QStringLiteral("metrics");
// Leaves are announced for this long at a time, then the event loop (and the game) has its turn.
constexpr qint64 departuresSliceMs = 5;

qint64 lastPlayerId = 0;

} // namespace

Incoming::Incoming(const ServerOptions& options, QObject* parent)
    : QObject(parent)
    , options(options)
    , logBudget(options.logBudgetBytesPerSecond)
    , front(new FrontDoor(options, logBudget, this))
    , sockets(new GameSockets(GameSockets::Handover::Ring, this))
    , receivedLog(logBudget)
    , delivery(options.compressionLevel, receivedLog)
    , textAudience(new TextAudience(delivery, receivedLog, this))
    , eventAudience(new EventAudience(delivery, receivedLog, this))
    , audiences{textAudience, eventAudience}
    , departures(new QTimer(this)) {
    random15::seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    for (Audience* audience : std::as_const(audiences)) {
        connect(audience, &Audience::gotPlayerData, this, &Incoming::gotPlayerData);
        connect(audience, &Audience::gotNickname, this, &Incoming::gotNickname);
        connect(audience, &Audience::worldStateRequested, this, &Incoming::worldStateRequested);
    }
    // A zero timer fires once per pass of the event loop, after what else is waiting.
    departures->setInterval(0);
    connect(departures, &QTimer::timeout, this, &Incoming::announceDepartures);

    if (listen()) {
        metrics().listening = true;
    } else {
        front->close();
        reportListenFailure(front->errorString());
    }
    connect(front, &FrontDoor::webSocketRequested, this, &Incoming::onUpgradeRequested);
    connect(front, &FrontDoor::fullWorldRequested, this, &Incoming::onFullWorldRequested);
    metrics().oldestUnreceivedMs = [this] {
        qint64 oldest = 0;
        for (Connection* socket : std::as_const(socketById))
            oldest = std::max(oldest, socket->lagMs());
        return oldest;
    };
}

// Sockets handed over by systemd come first: they were listening before this process started and
// keep their queue across a restart. Then the addresses asked for, or every address on the port.
bool Incoming::listen() {
    using Purpose = FrontDoor::Purpose;
    const QList<InheritedSocket> inherited = takeInheritedSockets();
    for (const InheritedSocket& socket : inherited) {
        if (!front->adopt(socket.descriptor,
                          socket.name == metricsSocketName ? Purpose::Monitoring : Purpose::Game))
            return false;
    }
    if (inherited.isEmpty()) {
        const QList<ListenAddress> addresses =
            options.listen.isEmpty() ? QList<ListenAddress>{{QHostAddress::Any, options.port}}
                                     : options.listen;
        for (const ListenAddress& address : addresses) {
            if (!front->listen(address, Purpose::Game))
                return false;
        }
        if (options.metricsListen && !front->listen(*options.metricsListen, Purpose::Monitoring))
            return false;
    }
    if (inherited.isEmpty() && options.listen.isEmpty())
        writeLog(QStringLiteral("Server is listening on port %1 at all TCP devices").arg(options.port));
    else
        writeLog(QStringLiteral("Server is listening on %1%2")
                     .arg(front->addresses(Purpose::Game).join(QStringLiteral(", ")),
                          inherited.isEmpty() ? QString()
                                              : QStringLiteral(" (sockets from the service manager)")));
    const QStringList monitoring = front->addresses(Purpose::Monitoring);
    if (!monitoring.isEmpty())
        writeLog(QStringLiteral("Metrics are served on %1").arg(monitoring.join(QStringLiteral(", "))));
    return true;
}

Incoming::~Incoming() {
    metrics().listening = false;
    metrics().oldestUnreceivedMs = nullptr;
    logBudget.flush();
    writeLog(QStringLiteral("Stopped listening"));
    // Connections still open are closed with this object, without a leave for their players.
    for (Connection* socket : std::as_const(socketById))
        socket->disconnect(this);
    // Every connection goes before the wait its socket is registered in.
    qDeleteAll(findChildren<Connection*>(Qt::FindDirectChildrenOnly));
}

void Incoming::reportListenFailure(const QString& errorText) {
    writeLog(QStringLiteral("Error: Can't launch server"));
    reportToOperator(QStringLiteral("QWsServer error"), errorText);
}

Connection::Limits Incoming::connectionLimits() const {
    return {maximumIncomingSize, options.maxMessagesPerSecond, options.maxLagMs,
            options.minSnapshotBytesPerSecond, options.maxBytesBehindSnapshot};
}

void Incoming::onUpgradeRequested(QTcpSocket* link, const RequestHead& head,
                                  const QHostAddress& client) {
    auto* socket = new Connection(link, client, connectionLimits(), *sockets, this);
    if (!socket->answerHandshake(head, delivery.compresses(), protocol::binary::subprotocol)) {
        ++metrics().failedHandshakes;
        connect(socket, &Connection::closed, socket, &QObject::deleteLater);
        return;
    }
    socket->setAudience(audienceFor(*socket));
    onClientConnection(socket);
}

// The handshake is answered as for a player, the same subprotocol agreed to, so that the page
// reads the close frame as it would any other; nothing else is sent or read.
void Incoming::onFullWorldRequested(QTcpSocket* link, const RequestHead& head,
                                    const QHostAddress& client) {
    auto* socket = new Connection(link, client, connectionLimits(), *sockets, this);
    connect(socket, &Connection::closed, socket, &QObject::deleteLater);
    if (socket->answerHandshake(head, false, protocol::binary::subprotocol))
        socket->close(status::tryAgainLater, "World is full");
    else
        ++metrics().failedHandshakes;
}

Audience& Incoming::audienceFor(const Connection& socket) {
    if (socket.subprotocol() == protocol::binary::subprotocol)
        return *eventAudience;
    return *textAudience;
}

void Incoming::onClientConnection(Connection* socket) {
    const PlayerId id = ++lastPlayerId;
    socketById.insert(id, socket);
    idBySocket.insert(socket, id);
    ++metrics().playersConnected;

    connect(socket, &Connection::textReceived, this,
            [this, socket](const QString& data) { onDataReceived(socket, data); });
    connect(socket, &Connection::binaryReceived, this,
            [this, socket](const QByteArray& payload) { onBinaryReceived(socket, payload); });
    connect(socket, &Connection::closed, this, [this, socket] { onClientDisconnection(socket); });
    connect(socket, &Connection::pongReceived, this,
            [this, id](quint64 elapsedMs) { onPong(id, elapsedMs); });
    connect(socket, &Connection::flooding, this, [this, id] {
        ++metrics().droppedForFlooding;
        receivedLog.line(id, QStringLiteral("Player %1 dropped for flooding").arg(id));
    });

    // The one line with the address; the next joins it to the id (the welcome's line, or one of
    // its own when sent messages are not logged), and every later line names the player by id.
    receivedLog.line(
        id, QStringLiteral("Client connected from %1").arg(socket->peerAddress().toString()));
    if (!options.logSentMessages)
        receivedLog.line(id, QStringLiteral("Player %1 connected").arg(id));
    socket->audience().join(id, socket);
    emit newPlayer(id);
    // Only now, with the player known to everybody, is what the client sent behind its head
    // handled: a command there counts, and a close there ends a registered player.
    socket->start();
}

// Only what is sent is logged: a player whose connection has gone, though the world still
// holds it until its leave is announced, gets nothing.
void Incoming::sendPlayerData(PlayerId id, QString text) {
    if (Connection* socket = socketById.value(id))
        socket->audience().sendText(id, *socket, text);
}

void Incoming::sendPlayerPieces(PlayerId id, const QList<QByteArray>& utf8Pieces) {
    if (Connection* socket = socketById.value(id))
        socket->audience().sendTrailSnapshot(id, *socket, utf8Pieces);
}

void Incoming::sendStepEvents(const World& world, const StepEvents& events) {
    for (Audience* audience : std::as_const(audiences))
        audience->sendStep(world, events);
}

void Incoming::sendWorldState(PlayerId id, const World& world) {
    if (Connection* socket = socketById.value(id))
        socket->audience().sendWorldState(id, *socket, world);
}

bool Incoming::hasTextReaders() const {
    return !textAudience->isEmpty();
}

void Incoming::sendNewWorldNotice(PlayerId id) {
    if (Connection* socket = socketById.value(id))
        socket->audience().sendNewWorldNotice(id, *socket);
}

void Incoming::closeAll(quint16 status) {
    for (Connection* socket : std::as_const(socketById))
        socket->close(status);
    for (Audience* audience : std::as_const(audiences))
        audience->endWorld();
}

// The players are cut, not leaving: the world goes with the server, so nobody is told and no
// leave is logged, as at the end of the process.
void Incoming::stop(quint16 status) {
    front->close();
    metrics().listening = false;
    stopStatus = status;
    playersCut = socketById.size();
    for (auto entry = socketById.cbegin(); entry != socketById.cend(); ++entry) {
        Connection* socket = entry.value();
        socket->audience().leave(entry.key());
        socket->disconnect(this);
        closing.insert(socket);
        connect(socket, &Connection::closed, this, [this, socket] {
            closing.remove(socket);
            socket->deleteLater();
            if (closing.isEmpty())
                finishStopping();
        });
        socket->close(status);
    }
    socketById.clear();
    idBySocket.clear();
    metrics().playersConnected = 0;
    QTimer::singleShot(closing.isEmpty() ? 0 : stopWaitMs, this, &Incoming::finishStopping);
}

void Incoming::finishStopping() {
    if (stopStatus == 0)
        return;
    const QString reason = stopStatus == status::goingAway ? QStringLiteral("going away")
                                                           : QStringLiteral("service restart");
    const QString players = playersCut == 1 ? QStringLiteral("1 player")
                                            : QStringLiteral("%1 players").arg(playersCut);
    QString line =
        QStringLiteral("Stopping: %1 cut with status %2 (%3)").arg(players).arg(stopStatus).arg(reason);
    if (!closing.isEmpty())
        line += QStringLiteral("; %1 of them still closing when the wait ended").arg(closing.size());
    writeLog(line);
    stopStatus = 0;
    emit stopped();
}

void Incoming::onDataReceived(Connection* socket, const QString& data) {
    if (data.isEmpty())
        return;
    if (const auto entry = idBySocket.constFind(socket); entry != idBySocket.cend())
        socket->audience().receiveText(entry.value(), *socket, data);
}

void Incoming::onBinaryReceived(Connection* socket, const QByteArray& payload) {
    if (const auto entry = idBySocket.constFind(socket); entry != idBySocket.cend())
        socket->audience().receiveBinary(entry.value(), *socket, payload);
}

void Incoming::onPong(PlayerId id, quint64 elapsedTime) {
    receivedLog.pong(id, elapsedTime);
}

// The connection is forgotten at once, so the player can no longer be addressed; the leave is
// announced in turn with the others that went at the same time.
void Incoming::onClientDisconnection(Connection* socket) {
    const auto entry = idBySocket.constFind(socket);
    if (entry == idBySocket.cend())
        return;
    const PlayerId id = entry.value();
    socketById.remove(id);
    idBySocket.remove(socket);
    socket->audience().leave(id);
    --metrics().playersConnected;
    socket->deleteLater();
    departed.push_back(id);
    departures->start();
}

void Incoming::announceDepartures() {
    // Everybody else is told, so a leave writes as many log lines as there are players.
    LogBatch batch;
    QElapsedTimer slice;
    slice.start();
    while (!departed.empty() && slice.elapsed() < departuresSliceMs) {
        const PlayerId id = departed.front();
        departed.pop_front();
        receivedLog.playerLeft(id, QStringLiteral("Player %1 disconnected").arg(id));
        emit lostPlayer(id);
    }
    if (departed.empty())
        departures->stop();
}
