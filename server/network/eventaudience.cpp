#include "network/eventaudience.h"

#include "network/connection.h"
#include "operations/log.h"
#include "operations/metrics.h"
#include "operations/receivedlog.h"
#include "protocol/binary/bytewriter.h"
#include "protocol/binary/clientmessage.h"
#include "protocol/binary/format.h"
#include "protocol/binary/stepmessage.h"
#include "protocol/binary/worldstate.h"
#include "protocol/template.h"
#include "world/world.h"

#include <QDateTime>

using websocket::Opcode;

namespace {

// A client that is set right needs the world state once; one asking more often than this is
// answered at most this often.
constexpr qint64 worldStateIntervalMs = 10000;
// How long a world state is shared with the clients that join after it.
constexpr qint64 sharedWorldStateMs = 1000;

QByteArray oneByteMessage(quint8 type) {
    return QByteArray(1, static_cast<char>(type));
}

} // namespace

EventAudience::EventAudience(Delivery& delivery, ReceivedLog& receivedLog, QObject* parent)
    : Audience(delivery, receivedLog, parent) {
    clock.start();
}

void EventAudience::leave(PlayerId id) {
    Audience::leave(id);
    worldStateSentAtMs.remove(id);
}

void EventAudience::welcome(PlayerId id, Connection& socket) {
    protocol::binary::ByteWriter welcome;
    welcome.u8(protocol::binary::server::welcome).uint(protocol::binary::version).uint(id);
    sendMessage(id, socket, welcome.data(),
                QStringLiteral("[welcome, event protocol %1]").arg(protocol::binary::version));
}

void EventAudience::sendMessage(PlayerId id, Connection& socket, const QByteArray& message,
                                const QString& description) {
    writeSendLog(id, description);
    delivery.deliver(socket, id, websocket::frame(Opcode::Binary, message));
}

// One message for every client, encoded and compressed once; the restart hints go first, as the
// text protocol's do, during the step.
void EventAudience::sendStep(const World& world, const StepEvents& events) {
    if (members.isEmpty()) {
        // Nobody to keep the steps for: a world state shared now would miss this one.
        sharedWorldState.reset();
        return;
    }
    for (PlayerId id : events.restartHints) {
        if (Connection* socket = members.value(id))
            sendMessage(id, *socket, oneByteMessage(protocol::binary::server::restartHint),
                        QStringLiteral("[restart hint]"));
    }
    for (const StepEvents::Name& named : events.names)
        receivedLog.line(named.id, protocol::fillTemplate(u"Player %1 is now called \"%2\"",
                                                          {QString::number(named.id), named.name}));
    const QByteArray message = protocol::binary::stepMessage(world, events);
    writeBroadcastLog(protocol::binary::stepLogText(events, message.size()));
    Delivery::Framed framed = Delivery::framed(Opcode::Binary, message);
    for (auto member = members.cbegin(); member != members.cend(); ++member)
        delivery.deliver(*member.value(), member.key(), framed);
    if (sharedWorldState && clock.elapsed() - sharedWorldState->madeAtMs < sharedWorldStateMs)
        sharedWorldState->stepsSince.push_back(std::move(framed));
    else
        sharedWorldState.reset();
}

// Like the trail snapshot, the world state of a big world is large: it is sent as it is, and has
// as long as the snapshot would to reach the client. The steps since a shared one follow it.
void EventAudience::sendWorldState(PlayerId id, Connection& socket, const World& world) {
    const qint64 now = clock.elapsed();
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
    delivery.deliverLarge(socket, Opcode::Binary, {shared.message});
    for (Delivery::Framed& framed : shared.stepsSince) {
        if (!delivery.keepsUp(socket, id))
            return;
        delivery.transmit(socket, delivery.frameFor(socket, framed));
    }
}

void EventAudience::sendNewWorldNotice(PlayerId id, Connection& socket) {
    sendMessage(id, socket, oneByteMessage(protocol::binary::server::newWorld),
                QStringLiteral("[new world]"));
}

// The world state shared so far is of a world everybody is leaving; its steps go on counting in
// the next, which a client still closing would otherwise carry into it.
void EventAudience::endWorld() {
    sharedWorldState.reset();
}

void EventAudience::receiveBinary(PlayerId id, Connection& socket, const QByteArray& payload) {
    using protocol::binary::ClientMessage;
    const QString player = QString::number(id);
    const ClientMessage message = protocol::binary::readClientMessage(payload);
    switch (message.kind) {
    case ClientMessage::Kind::Command:
        receivedLog.message(id, message.command.toString());
        emit gotPlayerData(id, message.command.toString());
        return;
    case ClientMessage::Kind::Nickname:
        // The name itself is logged once, when a step shows it.
        receivedLog.line(id, QStringLiteral("Player %1: nickname").arg(player), payload.size());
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
        delivery.deliver(socket, id, websocket::frame(Opcode::Binary, pong.data()));
        return;
    }
    case ClientMessage::Kind::Malformed:
    case ClientMessage::Kind::InvalidName:
        ++metrics().droppedForProtocolErrors;
        receivedLog.line(id,
                         protocol::fillTemplate(u"Player %1 dropped for a protocol error: %2",
                                                {player, message.reason}),
                         payload.size());
        socket.close(message.kind == ClientMessage::Kind::Malformed ? websocket::status::protocolError
                                                                    : websocket::status::invalidData);
        return;
    }
}
