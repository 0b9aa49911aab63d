#include "websocket/deflate.h"

#include <cstdint>

// Compressed messages from one client: the first byte says whether the client keeps its
// context and how the rest is cut into messages, so that later ones may refer back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    constexpr qsizetype limit = 4096;
    websocket::Inflater inflater(data[0] & 1);
    const qsizetype piece = 1 + (data[0] >> 1);
    const QByteArrayView rest(reinterpret_cast<const char*>(data) + 1,
                              static_cast<qsizetype>(size) - 1);
    for (qsizetype start = 0; start < rest.size(); start += piece) {
        const websocket::Inflater::Inflated inflated =
            inflater.inflate(rest.sliced(start, std::min(piece, rest.size() - start)), limit);
        if (inflated.message.size() > limit)
            __builtin_trap();
        if (inflated.result != websocket::Inflater::Inflated::Result::Complete)
            break;
    }
    return 0;
}
