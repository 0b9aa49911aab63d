#pragma once

#include "network/audience.h"
#include "network/delivery.h"

#include <QElapsedTimer>
#include <QHash>
#include <optional>
#include <vector>

// The clients of the event protocol (grellow.v1): binary messages made from the step's record,
// one for all of them per step, logged once as "Server to event players"; what is sent to one of
// them alone is described in its "Server to player" line. The game's texts are not for them:
// they learn the same from the step records.
class EventAudience : public Audience {
    Q_OBJECT

public:
    EventAudience(Delivery& delivery, ReceivedLog& receivedLog, QObject* parent);

    void leave(PlayerId id) override;

    void sendText(PlayerId, Connection&, const QString&) override {}
    void sendTrailSnapshot(PlayerId, Connection&, const QList<QByteArray>&) override {}
    void sendWorldState(PlayerId id, Connection& socket, const World& world) override;
    void sendNewWorldNotice(PlayerId id, Connection& socket) override;
    void sendStep(const World& world, const StepEvents& events) override;
    void endWorld() override;

    // Text means nothing in the event protocol.
    void receiveText(PlayerId, Connection&, const QString&) override {}
    void receiveBinary(PlayerId id, Connection& socket, const QByteArray& payload) override;

private:
    void welcome(PlayerId id, Connection& socket) override;
    // Sends one message to one player, described in the log.
    void sendMessage(PlayerId id, Connection& socket, const QByteArray& message,
                     const QString& description);

    // When each client was last sent the world state, against resync requests coming faster
    // than a client can need them.
    QHash<PlayerId, qint64> worldStateSentAtMs;
    // The world state takes tens of milliseconds to make in a world of a million trail points,
    // and every client that joins or asks to be set right needs one. One made in the last second
    // is shared instead, followed by the step messages since, which bring a client from it to now
    // exactly as they brought everybody else; so joins cost the game at most one world state a
    // second however many come.
    struct SharedWorldState {
        QByteArray message;
        quint64 step = 0;
        qint64 madeAtMs = 0;
        QString description; // for the log
        std::vector<Delivery::Framed> stepsSince; // the steps after `step`, as sent
    };
    std::optional<SharedWorldState> sharedWorldState;
    QElapsedTimer clock;
};
