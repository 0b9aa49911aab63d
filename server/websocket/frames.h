#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace websocket {

enum class Opcode : quint8 {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xa,
};

inline bool isControl(Opcode opcode) {
    return static_cast<quint8>(opcode) >= 0x8;
}

enum class Compression { None, Deflated };

// The header of one final, unmasked server frame whose payload is `length` bytes long. A deflated
// payload sets RSV1, which marks a compressed message under permessage-deflate.
QByteArray frameHeader(Opcode opcode, quint64 length, Compression compression = Compression::None);

// One whole server frame.
QByteArray frame(Opcode opcode, const QByteArray& payload,
                 Compression compression = Compression::None);

// A close frame carrying a status code and a reason in UTF-8 (at most 123 bytes, so that the
// frame stays a control frame's 125).
QByteArray closeFrame(quint16 status, const QByteArray& reason = {});

// Close status codes the server sends.
namespace status {
constexpr quint16 normal = 1000;
constexpr quint16 goingAway = 1001;
constexpr quint16 protocolError = 1002;
constexpr quint16 invalidData = 1007;
constexpr quint16 policyViolation = 1008;
constexpr quint16 tooBig = 1009;
constexpr quint16 internalError = 1011;
constexpr quint16 serviceRestart = 1012;
constexpr quint16 tryAgainLater = 1013;

// Whether a peer may put this status in a close frame: the registered codes and those for
// applications and private use, never the ones that only describe a close without a frame
// (1005, 1006, 1015), nor the reserved ranges.
bool maySend(quint16 code);
} // namespace status

} // namespace websocket
