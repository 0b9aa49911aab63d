/*
 * Builds unmasked server frames. frameHeader picks the shortest length encoding, frame appends the
 * payload to that header, and closeFrame puts a big-endian status code in front of the reason
 * inside a Close frame.
 */
#include "frames.h"

#include <QtEndian>

namespace websocket {

QByteArray frameHeader(Opcode opcode, quint64 length, Compression compression) {
    constexpr quint8 finalFrame = 0x80;
    constexpr quint8 rsv1 = 0x40;
    QByteArray header;
    header.reserve(10);
    header += char(finalFrame | (compression == Compression::Deflated ? rsv1 : 0) |
                   static_cast<quint8>(opcode));
    // Example: a 70000-byte payload is above 0xffff, so it gets 127 and eight big-endian length
    // bytes, a ten-byte header.
    if (length < 126) {
        header += char(length);
    } else if (length <= 0xffff) {
        header += char(126);
        const quint16 big = qToBigEndian(static_cast<quint16>(length));
        header.append(reinterpret_cast<const char*>(&big), sizeof big);
    } else {
        header += char(127);
        const quint64 big = qToBigEndian(length);
        header.append(reinterpret_cast<const char*>(&big), sizeof big);
    }
    return header;
}

QByteArray frame(Opcode opcode, const QByteArray& payload, Compression compression) {
    QByteArray bytes = frameHeader(opcode, static_cast<quint64>(payload.size()), compression);
    bytes.reserve(bytes.size() + payload.size());
    bytes += payload;
    return bytes;
}

QByteArray closeFrame(quint16 status, const QByteArray& reason) {
    const quint16 big = qToBigEndian(status);
    return frame(Opcode::Close,
                 QByteArray(reinterpret_cast<const char*>(&big), sizeof big) + reason);
}

bool status::maySend(quint16 code) {
    constexpr quint16 firstPrivate = 3000;
    constexpr quint16 pastPrivate = 5000;
    // 1004 to 1006 and 1015 fall outside both ranges, as do 0 to 999, 1016 to 2999 and every code
    // from 5000 up.
    const bool registered = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014);
    return registered || (code >= firstPrivate && code < pastPrivate);
}

} // namespace websocket
