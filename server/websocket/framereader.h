#pragma once

#include "frames.h"

#include <QByteArray>

namespace websocket {

struct Frame {
    bool final = false;
    bool rsv1 = false;
    Opcode opcode = Opcode::Continuation;
    QByteArray payload; // unmasked
};

// Cuts client frames off the front of a byte stream. Limits are checked from the header alone,
// so a frame that is too large is refused before its payload is waited for.
class FrameReader {
public:
    explicit FrameReader(qint64 maximumPayload)
        : maximumPayload(maximumPayload) {}

    enum class Result {
        Complete, // `frame` holds the next frame and `offset` points past it
        Incomplete,
        Unmasked, // clients must mask every frame
        TooLarge,
        Malformed, // reserved bits, unknown opcode, a fragmented or long control frame, or a length
                   // with its most significant bit set
    };
    Result next(const QByteArray& bytes, qsizetype& offset, Frame& frame) const;

private:
    qint64 maximumPayload;
};

} // namespace websocket
