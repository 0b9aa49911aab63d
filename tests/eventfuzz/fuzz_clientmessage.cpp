// libFuzzer target: any bytes a client of the event protocol may send, through the server's
// decoder. Beyond not crashing, what it accepts must be what the rules accept.

#include "protocol/binary/clientmessage.h"
#include "protocol/binary/format.h"
#include "protocol/binary/nickname.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using protocol::binary::ClientMessage;
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ClientMessage message = protocol::binary::readClientMessage(payload);
    switch (message.kind) {
    case ClientMessage::Kind::Command:
        if (size != 2 || message.command.isEmpty())
            __builtin_trap();
        break;
    case ClientMessage::Kind::Nickname:
        if (!protocol::binary::isAcceptableNickname(message.name) ||
            protocol::binary::isReservedNickname(message.name) ||
            message.name.toUtf8() != payload.sliced(1))
            __builtin_trap();
        break;
    case ClientMessage::Kind::Resync:
    case ClientMessage::Kind::Ping:
        break;
    case ClientMessage::Kind::RefusedName:
        if (payload.size() < 2 || payload.size() > 1 + protocol::binary::nicknameBytes)
            __builtin_trap();
        break;
    case ClientMessage::Kind::Malformed:
    case ClientMessage::Kind::InvalidName:
        if (message.reason.isEmpty())
            __builtin_trap();
        break;
    }
    return 0;
}
