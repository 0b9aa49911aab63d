/*
 * Opens a WebSocket by hand over a QTcpSocket: once connected it writes the upgrade request, then
 * gathers bytes until the handshake head and a frame header have arrived. It then settles into
 * Playing, Refused or Lost. settle acts only while the state is Joining, so the first outcome
 * sticks, whether it comes from the first frame, a disconnect or a socket error.
 */
#include "rawplayer.h"

#include <QtEndian>

RawPlayer::RawPlayer(const QUrl& url, QObject* parent)
    : QObject(parent) {
    connect(&socket, &QTcpSocket::connected, this, [this, url] {
        // A request line needs a path, so an empty one becomes "/".
        const QByteArray path = url.path().isEmpty() ? "/" : url.path().toUtf8();
        socket.write("GET " + path + " HTTP/1.1\r\nHost: " + url.authority().toUtf8() +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    });
    connect(&socket, &QTcpSocket::readyRead, this, &RawPlayer::onReadyRead);
    connect(&socket, &QTcpSocket::disconnected, this, [this] { settle(State::Lost); });
    connect(&socket, &QTcpSocket::errorOccurred, this, [this] { settle(State::Lost); });
    // Port 80 is used when the URL names none.
    socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
}

void RawPlayer::settle(State state) {
    if (current != State::Joining)
        return;
    current = state;
    emit settled();
}

// The answer to the handshake, then the first frame: a message of the game, or a close frame.
void RawPlayer::onReadyRead() {
    received += socket.readAll();
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    // Waits for the blank line plus the two bytes of a frame header: headEnd + 4 + 2.
    if (current != State::Joining || headEnd < 0 || received.size() < headEnd + 6)
        return;
    if (!received.startsWith("HTTP/1.1 101 ")) {
        settle(State::Lost);
        return;
    }
    const QByteArray frame = received.mid(headEnd + 4);
    // Any opcode other than close counts as a first game message.
    if ((frame[0] & 0x0f) != 0x8) {
        settle(State::Playing);
        return;
    }
    // Only the seven-bit length is read, enough for a close payload, which cannot exceed 125
    // bytes.
    const int length = frame[1] & 0x7f;
    if (frame.size() < 2 + length)
        return;
    // The first two payload bytes are the big-endian status; the rest, length - 2 bytes, is the
    // reason.
    status = qFromBigEndian<quint16>(frame.constData() + 2);
    reason = frame.mid(4, length - 2);
    settle(State::Refused);
}
