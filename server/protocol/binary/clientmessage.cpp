/*
 * Turns one binary payload from a client into a checked ClientMessage: readClientMessage picks a
 * reader by the first byte, and each reader either fills the message's command, name or token or
 * returns a failure kind with a reason. The readers share no state, and a failure is a
 * ClientMessage whose kind is one of the three failure kinds, which decides how the connection is
 * treated.
 */
#include "clientmessage.h"

#include "format.h"
#include "nickname.h"
#include "protocol/commands.h"

#include <QStringDecoder>
#include <array>

namespace protocol::binary {

namespace {

// Every failure leaves command, name and token at their defaults; only kind and reason are set.
ClientMessage failed(ClientMessage::Kind kind, const QString& reason) {
    ClientMessage message;
    message.kind = kind;
    message.reason = reason;
    return message;
}

ClientMessage malformed(const QString& reason) {
    return failed(ClientMessage::Kind::Malformed, reason);
}

ClientMessage invalidName(const QString& reason) {
    return failed(ClientMessage::Kind::InvalidName, reason);
}

ClientMessage refusedName(const QString& reason) {
    return failed(ClientMessage::Kind::RefusedName, reason);
}

ClientMessage readKey(const QByteArray& payload) {
    static constexpr std::array<QStringView, 5> words = {
        commands::leftDown, commands::leftUp, commands::rightDown, commands::rightUp,
        commands::spaceDown};
    if (payload.size() != 2)
        return malformed(QStringLiteral("key message of %1 bytes").arg(payload.size()));
    // Key numbers count from 1 in the order of words, so key 3 becomes rightDown; 0 and anything
    // above 5 are refused.
    const quint8 key = static_cast<quint8>(payload[1]);
    if (key < 1 || key > words.size())
        return malformed(QStringLiteral("unknown key %1").arg(key));
    ClientMessage message;
    message.kind = ClientMessage::Kind::Command;
    message.command = words[key - 1];
    return message;
}

ClientMessage readNickname(const QByteArray& payload) {
    // The name is every byte after the type byte, and the limit counts bytes before any decoding.
    const QByteArray utf8 = payload.sliced(1);
    if (utf8.isEmpty() || utf8.size() > nicknameBytes)
        return invalidName(QStringLiteral("nickname of %1 bytes").arg(utf8.size()));
    // A byte order mark is a character of the name like any other, not to be dropped unseen.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString name = decoder.decode(utf8);
    if (decoder.hasError())
        return invalidName(QStringLiteral("nickname not UTF-8"));
    // Acceptability is checked before reservation, so a name that is both unacceptable and
    // reserved is reported as refused.
    if (!isAcceptableNickname(name))
        return refusedName(QStringLiteral("nickname refused"));
    if (isReservedNickname(name))
        return refusedName(QStringLiteral("nickname reserved"));
    ClientMessage message;
    message.kind = ClientMessage::Kind::Nickname;
    message.name = name;
    return message;
}

} // namespace

ClientMessage readClientMessage(const QByteArray& payload) {
    if (payload.isEmpty())
        return malformed(QStringLiteral("empty message"));
    switch (static_cast<quint8>(payload[0])) {
    case client::key:
        return readKey(payload);
    case client::nickname:
        return readNickname(payload);
    case client::resync:
        if (payload.size() != 1)
            return malformed(QStringLiteral("resync message of %1 bytes").arg(payload.size()));
        return ClientMessage{ClientMessage::Kind::Resync, {}, {}, 0, {}};
    case client::ping: {
        if (payload.size() != 5)
            return malformed(QStringLiteral("ping message of %1 bytes").arg(payload.size()));
        quint32 token = 0;
        // The four token bytes are little-endian: the loop starts at the last byte, so bytes 01 00
        // 00 00 after the type give token 1.
        for (int i = 4; i >= 1; --i)
            token = (token << 8) | static_cast<quint8>(payload[i]);
        return ClientMessage{ClientMessage::Kind::Ping, {}, {}, token, {}};
    }
    default:
        return malformed(QStringLiteral("unknown message type %1").arg(static_cast<quint8>(payload[0])));
    }
}

} // namespace protocol::binary
