#include "network/textaudience.h"

#include "operations/log.h"
#include "operations/receivedlog.h"
#include "protocol/messages.h"

using websocket::Opcode;

void TextAudience::welcome(PlayerId id, Connection& socket) {
    sendText(id, socket, protocol::welcome(id));
}

void TextAudience::sendText(PlayerId id, Connection& socket, const QString& text) {
    writeSendLog(id, text);
    // Judged before the text is framed, which for a large one takes a while.
    if (!delivery.keepsUp(socket, id))
        return;
    Delivery::Framed& framed = frames.of(
        text, [](const QString& t) { return Delivery::framed(Opcode::Text, t.toUtf8()); });
    delivery.transmit(socket, delivery.frameFor(socket, framed));
}

// The trail snapshot of a big world runs to megabytes: it is sent as it is, from the world's own
// shared pieces.
void TextAudience::sendTrailSnapshot(PlayerId id, Connection& socket,
                                     const QList<QByteArray>& utf8Pieces) {
    writeSendLog(id, utf8Pieces);
    delivery.deliverLarge(socket, Opcode::Text, utf8Pieces);
}

void TextAudience::sendNewWorldNotice(PlayerId id, Connection& socket) {
    sendText(id, socket, protocol::newWorldNotice());
}

void TextAudience::receiveText(PlayerId id, Connection&, const QString& text) {
    receivedLog.message(id, text);
    emit gotPlayerData(id, text);
}
