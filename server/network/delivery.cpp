/*
 * Delivery frames each message once and hands the same bytes to every recipient. Its Framed value
 * carries the payload, the plain frame and a compressed frame that is built the first time a
 * compressing connection needs it. Before anything is queued, keepsUp asks the connection whether
 * it has fallen behind; a client that has is counted, logged and dropped instead. transmit counts
 * every frame it queues, and deliverLarge skips both the lag check and compression.
 */
#include "network/delivery.h"

#include "network/connection.h"
#include "operations/log.h"
#include "operations/metrics.h"
#include "operations/receivedlog.h"
#include "websocket/deflate.h"

using namespace websocket;

namespace {

// Short messages gain nothing from compression; they go as they are to every client.
constexpr qsizetype smallestCompressed = 64;

} // namespace

Delivery::Framed Delivery::framed(Opcode opcode, const QByteArray& payload) {
    return Framed{payload, frame(opcode, payload), {}, opcode};
}

Delivery::Delivery(int compressionLevel, ReceivedLog& receivedLog) : receivedLog(receivedLog) {
    // A level of 0 or less leaves deflater null, so compresses() is false and frameFor always
    // returns the plain frame.
    if (compressionLevel <= 0)
        return;
    deflater = std::make_unique<Deflater>(compressionLevel);
    if (!deflater->isReady()) {
        writeLog(QStringLiteral("Error: compression could not start; messages go uncompressed"));
        // A deflater that could not start is discarded, so clients are not offered compression.
        deflater.reset();
    }
}

Delivery::~Delivery() = default;

const QByteArray& Delivery::frameFor(const Connection& socket, Framed& framed) {
    // A payload under 64 bytes, say 40, goes plain even to a connection that compresses.
    if (!socket.compresses() || !deflater || framed.payload.size() < smallestCompressed)
        return framed.plain;
    // Later recipients reuse the cached frame; a failed compression leaves it empty, so the next
    // recipient tries again.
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

bool Delivery::keepsUp(Connection& socket, PlayerId id) {
    if (!socket.hasFallenBehind())
        return true;
    ++metrics().droppedForNotReading;
    receivedLog.line(id, QStringLiteral("Player %1 dropped for not reading").arg(id));
    // drop ends the link from the event loop; false tells the caller to queue nothing more.
    socket.drop();
    return false;
}

void Delivery::transmit(Connection& socket, const QByteArray& bytes) {
    ++metrics().messagesSent;
    metrics().bytesSent += static_cast<quint64>(bytes.size());
    socket.send(bytes);
}

void Delivery::deliver(Connection& socket, PlayerId id, Framed& framed) {
    if (keepsUp(socket, id))
        transmit(socket, frameFor(socket, framed));
}

void Delivery::deliver(Connection& socket, PlayerId id, const QByteArray& bytes) {
    if (keepsUp(socket, id))
        transmit(socket, bytes);
}

void Delivery::deliverLarge(Connection& socket, Opcode opcode,
                            const QList<QByteArray>& payloadPieces) {
    // The summed length goes into one header, and the pieces follow it uncompressed.
    qsizetype length = 0;
    for (const QByteArray& piece : payloadPieces)
        length += piece.size();
    const QByteArray header = frameHeader(opcode, static_cast<quint64>(length));
    ++metrics().messagesSent;
    metrics().bytesSent += static_cast<quint64>(header.size() + length);
    socket.sendSnapshot(header, payloadPieces);
}
