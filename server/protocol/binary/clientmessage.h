#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace protocol::binary {

// One message of a client of the event protocol, checked (docs/protocol.md, Client to server).
struct ClientMessage {
    enum class Kind {
        Command, // `command` is one of the command words of the text protocol
        Nickname, // `name` is an acceptable nickname
        Resync,
        Ping, // `token` is to be sent back
        Malformed, // not a message of the protocol: close with 1002; `reason` says why
        InvalidName, // a nickname message that is empty, too long or not UTF-8: close with 1007
        // A nickname in UTF-8 that is not acceptable, or reserved: the player keeps its number. A page may
        // know characters that this server's Unicode tables do not, so it must not be cut off.
        RefusedName,
    };
    Kind kind = Kind::Malformed;
    QStringView command;
    QString name;
    quint32 token = 0;
    QString reason;
};

ClientMessage readClientMessage(const QByteArray& payload);

} // namespace protocol::binary
