#include "websocket/handshake.h"

#include "websocket/requesthead.h"

#include <cstdint>

// A request head as a client may send it, answered with and without compression on offer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RequestHead head(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const bool offerDeflate : {false, true}) {
        const websocket::Agreement agreement =
            websocket::answerOpeningHandshake(head, offerDeflate);
        if (agreement.deflate && !offerDeflate)
            __builtin_trap();
    }
    return 0;
}
