#pragma once

#include "websocket/frames.h"
#include "world/playerid.h"

#include <QByteArray>
#include <QList>
#include <memory>

class Connection;
class ReceivedLog;
namespace websocket {
class Deflater;
}

// The server's frames on their way to the connections, whatever protocol they carry: each
// framed once for all its recipients and compressed once for those that asked for it, counted,
// and held back from a client that has stopped reading, which is dropped instead.
class Delivery {
public:
    // A message framed once for every recipient: as it is, and compressed for the clients that
    // negotiated compression (made the first time one of them is sent it).
    struct Framed {
        QByteArray payload;
        QByteArray plain;
        QByteArray compressed;
        websocket::Opcode opcode = websocket::Opcode::Text;
    };
    static Framed framed(websocket::Opcode opcode, const QByteArray& payload);

    // Compression at `level` (0 for none); a client dropped is logged in `receivedLog`.
    Delivery(int compressionLevel, ReceivedLog& receivedLog);
    ~Delivery();

    // Whether clients are offered compression.
    bool compresses() const { return deflater != nullptr; }

    // False when the player is so far behind that it has been dropped for not reading.
    bool keepsUp(Connection& socket, PlayerId id);
    // Queues one frame and counts it, behind or not.
    void transmit(Connection& socket, const QByteArray& bytes);
    // Queues one message for a player that keeps up, in the form its connection takes.
    void deliver(Connection& socket, PlayerId id, Framed& framed);
    // Queues a frame made for this player alone, if it keeps up.
    void deliver(Connection& socket, PlayerId id, const QByteArray& bytes);
    // Queues one large message as a header and shared payload pieces, uncompressed: the trail
    // snapshot and the world state, which compressing would cost the step more than it saves.
    void deliverLarge(Connection& socket, websocket::Opcode opcode,
                      const QList<QByteArray>& payloadPieces);

    // The frame as this connection takes it.
    const QByteArray& frameFor(const Connection& socket, Framed& framed);

private:
    ReceivedLog& receivedLog;
    std::unique_ptr<websocket::Deflater> deflater;
};
