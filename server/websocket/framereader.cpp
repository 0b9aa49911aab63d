/*
 * Parses one client frame starting at offset. The header is checked against the protocol's rules
 * and the payload limit before the payload is waited for. Only then is the payload unmasked into
 * frame and offset moved past it. Any result other than Complete leaves both offset and frame
 * untouched, so the caller can call again once more bytes have arrived.
 */
#include "framereader.h"

#include <QtEndian>

namespace websocket {

namespace {

// Opcodes 0 to 2 carry data and 8 to 10 are control frames; 3 to 7 and 11 to 15 are reserved.
bool isKnown(quint8 opcode) {
    return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xa);
}

} // namespace

FrameReader::Result FrameReader::next(const QByteArray& bytes, qsizetype& offset,
                                      Frame& frame) const {
    const auto* data = reinterpret_cast<const quint8*>(bytes.constData()) + offset;
    const qsizetype available = bytes.size() - offset;
    if (available < 2)
        return Result::Incomplete;

    const bool final = data[0] & 0x80;
    const bool rsv1 = data[0] & 0x40;
    const quint8 opcode = data[0] & 0x0f;
    // The mask 0x30 tests only RSV2 and RSV3. RSV1 is passed on in the frame for
    // permessage-deflate to judge.
    if ((data[0] & 0x30) != 0 || !isKnown(opcode))
        return Result::Malformed;
    if (!(data[1] & 0x80))
        return Result::Unmasked;

    quint64 length = data[1] & 0x7f;
    qsizetype headerSize = 2;
    // Example: a second byte of 0xfe is masked with length 126, so two length bytes follow and the
    // mask starts at byte 4.
    if (length == 126) {
        headerSize += 2;
        if (available < headerSize)
            return Result::Incomplete;
        length = qFromBigEndian<quint16>(data + 2);
    } else if (length == 127) {
        headerSize += 8;
        if (available < headerSize)
            return Result::Incomplete;
        length = qFromBigEndian<quint64>(data + 2);
        // The most significant bit of a 64-bit length must be clear.
        if (length >> 63)
            return Result::Malformed;
    }
    if (isControl(Opcode(opcode)) && (!final || length > 125))
        return Result::Malformed;
    if (length > static_cast<quint64>(maximumPayload))
        return Result::TooLarge;

    constexpr qsizetype maskSize = 4;
    const qsizetype frameSize = headerSize + maskSize + static_cast<qsizetype>(length);
    if (available < frameSize)
        return Result::Incomplete;

    const quint8* mask = data + headerSize;
    const quint8* masked = mask + maskSize;
    frame.final = final;
    frame.rsv1 = rsv1;
    frame.opcode = Opcode(opcode);
    frame.payload.resize(static_cast<qsizetype>(length));
    char* payload = frame.payload.data();
    for (qsizetype i = 0; i < frame.payload.size(); ++i)
        payload[i] = static_cast<char>(masked[i] ^ mask[i % maskSize]);
    offset += frameSize;
    return Result::Complete;
}

} // namespace websocket
