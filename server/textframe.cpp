/*
 * Wraps a UTF-8 payload in one text frame whose first byte sets FIN and the text opcode.
 */
#include "textframe.h"

#include <QtEndian>

QByteArray textFrame(const QByteArray& utf8) {
    constexpr char finalTextFrame = char(0x81);
    const quint64 length = static_cast<quint64>(utf8.size());
    QByteArray frame;
    frame.reserve(utf8.size() + 10);
    frame += finalTextFrame;
    // The length takes the shortest of three forms. For example, 300 bytes gives 0x81, 126, 0x01,
    // 0x2c, then the payload.
    if (length < 126) {
        frame += char(length);
    } else if (length <= 0xffff) {
        frame += char(126);
        const quint16 big = qToBigEndian(static_cast<quint16>(length));
        frame.append(reinterpret_cast<const char*>(&big), sizeof big);
    } else {
        frame += char(127);
        const quint64 big = qToBigEndian(length);
        frame.append(reinterpret_cast<const char*>(&big), sizeof big);
    }
    frame += utf8;
    return frame;
}
