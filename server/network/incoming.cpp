#include "network/incoming.h"

#include "network/connection.h"
#include "network/frontdoor.h"
#include "operations/headless.h"
#include "operations/log.h"
#include "operations/metrics.h"
#include "operations/socketactivation.h"
#include "protocol/binary/clientmessage.h"
#include "protocol/binary/format.h"
#include "protocol/binary/stepmessage.h"
#include "protocol/binary/worldstate.h"
#include "protocol/messages.h"
#include "protocol/template.h"
#include "websocket/deflate.h"
#include "protocol/binary/bytewriter.h"
#include "websocket/frames.h"
#include "world/random.h"
#include "world/world.h"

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
// Short messages gain nothing from compression; they go as they are to every client.
constexpr qsizetype smallestCompressed = 64;
// An orderly stop waits this long at most for the close frames to go out. Each connection cuts a
// client that does not take its close frame after two seconds, so this is rarely reached.
constexpr int stopWaitMs = 3000;
// A socket handed over by systemd under this name (FileDescriptorName=) serves the metrics.
const QString metricsSocketName = QStringLiteral("metrics");
// Leaves are announced for this long at a time, then the event loop (and the game) has its turn.
constexpr qint64 departuresSliceMs = 5;

qint64 lastPlayerId = 0;

// A client that is set right needs the world state once; one asking more often than this is
// answered at most this often.
constexpr qint64 worldStateIntervalMs = 10000;
// How long a world state is shared with the clients of the event protocol that join after it.
constexpr qint64 sharedWorldStateMs = 1000;

bool speaksEvents(const Connection& socket) {
    return socket.subprotocol() == protocol::binary::subprotocol;
}

QByteArray oneByteMessage(quint8 type) {
    return QByteArray(1, static_cast<char>(type));
}

} // namespace

Incoming::Incoming(const ServerOptions& options, QObject* parent)
    : QObject(parent)
    , options(options)
    , front(new FrontDoor(options, this))
    , receivedLog(options.logBudgetBytesPerSecond)
    , departures(new QTimer(this)) {
    random15::seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    sharedWorldStateClock.start();
    if (options.compressionLevel > 0) {
        deflater = std::make_unique<Deflater>(options.compressionLevel);
        if (!deflater->isReady()) {
            writeLog(
                QStringLiteral("Error: compression could not start; messages go uncompressed"));
            deflater.reset();
        }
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
    writeLog(QStringLiteral("Stopped listening"));
    // Connections still open are closed with this object, without a leave for their players.
    for (Connection* socket : std::as_const(socketById))
        socket->disconnect(this);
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
    auto* socket = new Connection(link, client, connectionLimits(), this);
    if (!socket->answerHandshake(head, deflater != nullptr, protocol::binary::subprotocol)) {
        ++metrics().failedHandshakes;
        connect(socket, &Connection::closed, socket, &QObject::deleteLater);
        return;
    }
    onClientConnection(socket);
}

// The handshake is answered as for a player, the same subprotocol agreed to, so that the page
// reads the close frame as it would any other; nothing else is sent or read.
void Incoming::onFullWorldRequested(QTcpSocket* link, const RequestHead& head,
                                    const QHostAddress& client) {
    auto* socket = new Connection(link, client, connectionLimits(), this);
    connect(socket, &Connection::closed, socket, &QObject::deleteLater);
    if (socket->answerHandshake(head, false, protocol::binary::subprotocol))
        socket->close(status::tryAgainLater, "World is full");
    else
        ++metrics().failedHandshakes;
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
    connect(socket, &Connection::flooding, this, [id] {
        ++metrics().droppedForFlooding;
        writeLog(QStringLiteral("Player %1 dropped for flooding").arg(id));
    });

    // The one line that joins the address to the id: every later line names the player by id.
    writeLog(QStringLiteral("Client connected from %1 as player %2")
                 .arg(socket->peerAddress().toString())
                 .arg(id));
    if (speaksEvents(*socket)) {
        protocol::binary::ByteWriter welcome;
        welcome.u8(protocol::binary::server::welcome).uint(protocol::binary::version).uint(id);
        sendEventMessage(id, welcome.data(), QStringLiteral("[welcome, event protocol %1]")
                                                 .arg(protocol::binary::version));
    } else {
        sendPlayerData(id, protocol::welcome(id));
    }
    emit newPlayer(id);
    // Only now, with the player known to everybody, is what the client sent behind its head
    // handled: a command there counts, and a close there ends a registered player.
    socket->start();
}

const QByteArray& Incoming::frameFor(const Connection& socket, Framed& framed) {
    if (!socket.compresses() || !deflater || framed.payload.size() < smallestCompressed)
        return framed.plain;
    if (framed.compressed.isEmpty()) {
        // A message zlib fails on goes out as it is, which the extension allows.
        const std::optional<QByteArray> compressed = deflater->compress(framed.payload);
        if (!compressed)
            return framed.plain;
        framed.compressed = frame(framed.opcode, *compressed, Compression::Deflated);
    }
    // Every message is framed for one recipient at a time, which then gets these bytes.
    metrics().compressedPlainBytes += static_cast<quint64>(framed.payload.size());
    metrics().compressedFrameBytes += static_cast<quint64>(framed.compressed.size());
    return framed.compressed;
}

bool Incoming::keepsUp(Connection* socket, PlayerId id) {
    if (!socket->hasFallenBehind())
        return true;
    dropForNotReading(socket, id);
    return false;
}

void Incoming::transmit(Connection* socket, const QByteArray& bytes) {
    ++metrics().messagesSent;
    metrics().bytesSent += static_cast<quint64>(bytes.size());
    socket->send(bytes);
}

void Incoming::deliver(Connection* socket, PlayerId id, const QByteArray& bytes) {
    if (keepsUp(socket, id))
        transmit(socket, bytes);
}

void Incoming::sendPlayerData(PlayerId id, QString text) {
    Connection* socket = socketById.value(id);
    // Clients of the event protocol learn the same from the step records.
    if (socket && speaksEvents(*socket))
        return;
    writeSendLog(id, text);
    // Judged before the text is framed, which for a large one takes a while.
    if (!socket || !keepsUp(socket, id))
        return;
    Framed& framed = frames.of(text, [](const QString& t) {
        const QByteArray utf8 = t.toUtf8();
        return Framed{utf8, frame(Opcode::Text, utf8), {}};
    });
    transmit(socket, frameFor(*socket, framed));
}

void Incoming::sendEventMessage(PlayerId id, const QByteArray& message, const QString& description) {
    writeSendLog(id, description);
    if (Connection* socket = socketById.value(id))
        deliver(socket, id, frame(Opcode::Binary, message));
}

// One message for every client of the event protocol, encoded and compressed once; the restart
// hints go first, as the text protocol's do, during the step.
void Incoming::sendStepEvents(const World& world, const StepEvents& events) {
    std::vector<std::pair<PlayerId, Connection*>> listeners;
    for (auto entry = socketById.cbegin(); entry != socketById.cend(); ++entry) {
        if (speaksEvents(*entry.value()))
            listeners.emplace_back(entry.key(), entry.value());
    }
    if (listeners.empty()) {
        // Nobody to keep the steps for: a world state shared now would miss this one.
        sharedWorldState.reset();
        return;
    }
    for (PlayerId id : events.restartHints) {
        if (Connection* socket = socketById.value(id); socket && speaksEvents(*socket))
            sendEventMessage(id, oneByteMessage(protocol::binary::server::restartHint),
                             QStringLiteral("[restart hint]"));
    }
    const QByteArray message = protocol::binary::stepMessage(world, events);
    writeBroadcastLog(protocol::binary::stepLogText(events, message.size()));
    Framed framed{message, frame(Opcode::Binary, message), {}, Opcode::Binary};
    for (const auto& [id, socket] : listeners)
        deliver(socket, id, frameFor(*socket, framed));
    if (sharedWorldState &&
        sharedWorldStateClock.elapsed() - sharedWorldState->madeAtMs < sharedWorldStateMs)
        sharedWorldState->stepsSince.push_back(std::move(framed));
    else
        sharedWorldState.reset();
}

// Like the trail snapshot, the world state of a big world is large: it is sent as it is, and has
// as long as the snapshot would to reach the client. The steps since a shared one follow it.
void Incoming::sendWorldState(PlayerId id, const World& world) {
    Connection* socket = socketById.value(id);
    if (!socket || !speaksEvents(*socket))
        return;
    const qint64 now = sharedWorldStateClock.elapsed();
    const quint64 step = world.events().step;
    if (!sharedWorldState || now - sharedWorldState->madeAtMs >= sharedWorldStateMs ||
        sharedWorldState->step + sharedWorldState->stepsSince.size() != step) {
        QByteArray message = protocol::binary::worldStateMessage(world);
        const QString description = QStringLiteral("[world state after step %1, %2 players, %3 bytes")
                                        .arg(step)
                                        .arg(world.players.size())
                                        .arg(message.size());
        sharedWorldState = SharedWorldState{std::move(message), step, now, description, {}};
    }
    SharedWorldState& shared = *sharedWorldState;
    const qsizetype stepsSince = static_cast<qsizetype>(shared.stepsSince.size());
    writeSendLog(id, shared.description +
                         (stepsSince > 0 ? QStringLiteral(", then the %1 steps since]").arg(stepsSince)
                                         : QStringLiteral("]")));
    worldStateSentAtMs[id] = QDateTime::currentMSecsSinceEpoch();
    const QByteArray header =
        frameHeader(Opcode::Binary, static_cast<quint64>(shared.message.size()));
    ++metrics().messagesSent;
    metrics().bytesSent += static_cast<quint64>(header.size() + shared.message.size());
    socket->sendSnapshot(header, {shared.message});
    for (Framed& framed : shared.stepsSince) {
        if (!keepsUp(socket, id))
            return;
        transmit(socket, frameFor(*socket, framed));
    }
}

void Incoming::sendNewWorldNotice(PlayerId id) {
    Connection* socket = socketById.value(id);
    if (socket && speaksEvents(*socket))
        sendEventMessage(id, oneByteMessage(protocol::binary::server::newWorld),
                         QStringLiteral("[new world]"));
    else
        sendPlayerData(id, protocol::newWorldNotice());
}

// The trail snapshot of a big world runs to megabytes: it is sent as it is, from the world's own
// shared pieces, since compressing it would cost the step far more than joining otherwise does.
void Incoming::sendPlayerPieces(PlayerId id, const QList<QByteArray>& utf8Pieces) {
    qsizetype length = 0;
    for (const QByteArray& piece : utf8Pieces)
        length += piece.size();
    Connection* socket = socketById.value(id);
    if (socket && speaksEvents(*socket))
        return;
    writeSendLog(id, utf8Pieces);
    if (!socket)
        return;
    const QByteArray header = frameHeader(Opcode::Text, static_cast<quint64>(length));
    ++metrics().messagesSent;
    metrics().bytesSent += static_cast<quint64>(header.size() + length);
    socket->sendSnapshot(header, utf8Pieces);
}

void Incoming::dropForNotReading(Connection* socket, PlayerId id) {
    ++metrics().droppedForNotReading;
    writeLog(QStringLiteral("Player %1 dropped for not reading").arg(id));
    socket->drop();
}

void Incoming::closeAll(quint16 status) {
    for (Connection* socket : std::as_const(socketById))
        socket->close(status);
    // The world state shared so far is of a world everybody is leaving; its steps go on counting
    // in the next, which a client still closing would otherwise carry into it.
    sharedWorldState.reset();
}

// The players are cut, not leaving: the world goes with the server, so nobody is told and no
// leave is logged, as at the end of the process.
void Incoming::stop(quint16 status) {
    front->close();
    metrics().listening = false;
    stopStatus = status;
    playersCut = socketById.size();
    for (Connection* socket : std::as_const(socketById)) {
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
    const auto entry = idBySocket.constFind(socket);
    // Text means nothing to a client of the event protocol, as binary does under the text one.
    if (entry == idBySocket.cend() || speaksEvents(*socket))
        return;
    const PlayerId id = entry.value();
    receivedLog.message(id, data);
    emit gotPlayerData(id, data);
}

void Incoming::onBinaryReceived(Connection* socket, const QByteArray& payload) {
    using protocol::binary::ClientMessage;
    const auto entry = idBySocket.constFind(socket);
    if (entry == idBySocket.cend() || !speaksEvents(*socket))
        return;
    const PlayerId id = entry.value();
    const QString player = QString::number(id);
    const ClientMessage message = protocol::binary::readClientMessage(payload);
    switch (message.kind) {
    case ClientMessage::Kind::Command:
        receivedLog.message(id, message.command.toString());
        emit gotPlayerData(id, message.command.toString());
        return;
    case ClientMessage::Kind::Nickname:
        receivedLog.line(id,
                         protocol::fillTemplate(u"Player %1 is now called \"%2\"",
                                                {player, message.name}),
                         payload.size());
        emit gotNickname(id, message.name);
        return;
    case ClientMessage::Kind::RefusedName:
        receivedLog.line(id, QStringLiteral("Player %1: %2, keeps its number").arg(player, message.reason),
                         payload.size());
        return;
    case ClientMessage::Kind::Resync: {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const bool due = now - worldStateSentAtMs.value(id) >= worldStateIntervalMs;
        receivedLog.line(id,
                         QStringLiteral("Player %1 asks for the world state%2")
                             .arg(player, due ? QString() : QStringLiteral(" again too soon: ignored")),
                         payload.size());
        if (due)
            emit worldStateRequested(id);
        return;
    }
    case ClientMessage::Kind::Ping: {
        protocol::binary::ByteWriter pong;
        pong.u8(protocol::binary::server::pong).u32(message.token);
        deliver(socket, id, frame(Opcode::Binary, pong.data()));
        return;
    }
    case ClientMessage::Kind::Malformed:
    case ClientMessage::Kind::InvalidName:
        ++metrics().droppedForProtocolErrors;
        writeLog(protocol::fillTemplate(u"Player %1 dropped for a protocol error: %2",
                                        {player, message.reason}));
        socket->close(message.kind == ClientMessage::Kind::Malformed ? status::protocolError
                                                                     : status::invalidData);
        return;
    }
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
    worldStateSentAtMs.remove(id);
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
        receivedLog.playerLeft(id);
        writeLog(QStringLiteral("Player %1 disconnected").arg(id));
        emit lostPlayer(id);
    }
    if (departed.empty())
        departures->stop();
}
