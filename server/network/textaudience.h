#pragma once

#include "network/audience.h"
#include "network/delivery.h"
#include "operations/sametext.h"

// The clients of the text protocol, the one a client gets that asks for nothing else: every
// message is one text frame, and every one sent is a "Server to player" line of the log.
class TextAudience : public Audience {
    Q_OBJECT

public:
    using Audience::Audience;

    void sendText(PlayerId id, Connection& socket, const QString& text) override;
    void sendTrailSnapshot(PlayerId id, Connection& socket,
                           const QList<QByteArray>& utf8Pieces) override;
    // The text protocol has the world in its updates and snapshot.
    void sendWorldState(PlayerId, Connection&, const World&) override {}
    void sendNewWorldNotice(PlayerId id, Connection& socket) override;
    // Its clients had the step in the texts the world sent them during it.
    void sendStep(const World&, const StepEvents&) override {}

    void receiveText(PlayerId id, Connection& socket, const QString& text) override;
    // Binary means nothing in the text protocol.
    void receiveBinary(PlayerId, Connection&, const QByteArray&) override {}

private:
    void welcome(PlayerId id, Connection& socket) override;

    SameText<Delivery::Framed> frames;
};
