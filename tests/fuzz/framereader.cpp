#include "websocket/framereader.h"

#include <cstdint>

// A client's byte stream, cut into frames until the reader wants more or refuses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const websocket::FrameReader reader(4096);
    qsizetype offset = 0;
    websocket::Frame frame;
    while (reader.next(bytes, offset, frame) == websocket::FrameReader::Result::Complete) {
        if (offset > bytes.size() || frame.payload.size() > 4096)
            __builtin_trap();
    }
    return 0;
}
