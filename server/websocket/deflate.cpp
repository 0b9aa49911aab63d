#include "deflate.h"

#include <zlib.h>

namespace websocket {

namespace {

// The four bytes that end a flushed DEFLATE stream; permessage-deflate leaves them off the wire.
constexpr char flushTail[] = {0x00, 0x00, char(0xff), char(0xff)};
constexpr int windowBits = 15;
constexpr int memoryLevel = 8;

Bytef* bytes(const char* data) {
    return reinterpret_cast<Bytef*>(const_cast<char*>(data));
}

} // namespace

Deflater::Deflater(int level)
    : stream(std::make_unique<z_stream_s>()) {
    // Negative window bits: raw DEFLATE, with no zlib header or checksum.
    deflateInit2(stream.get(), level, Z_DEFLATED, -windowBits, memoryLevel, Z_DEFAULT_STRATEGY);
}

Deflater::~Deflater() {
    deflateEnd(stream.get());
}

QByteArray Deflater::compress(QByteArrayView message) {
    deflateReset(stream.get());
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(stream.get(), static_cast<uLong>(message.size()))) +
               16);
    stream->next_in = bytes(message.data());
    stream->avail_in = static_cast<uInt>(message.size());
    stream->next_out = bytes(out.data());
    stream->avail_out = static_cast<uInt>(out.size());
    deflate(stream.get(), Z_SYNC_FLUSH);
    out.resize(out.size() - static_cast<qsizetype>(stream->avail_out));
    if (out.endsWith(QByteArrayView(flushTail, sizeof flushTail)))
        out.chop(sizeof flushTail);
    return out;
}

Inflater::Inflater(bool keepsContext)
    : keepsContext(keepsContext) {}

Inflater::~Inflater() {
    if (stream)
        inflateEnd(stream.get());
}

std::optional<QByteArray> Inflater::inflate(QByteArrayView payload, qsizetype limit) {
    if (!stream) {
        stream = std::make_unique<z_stream_s>();
        if (inflateInit2(stream.get(), -windowBits) != Z_OK) {
            stream.reset();
            return std::nullopt;
        }
    } else if (!keepsContext) {
        inflateReset(stream.get());
    }

    QByteArray out(limit + 1, Qt::Uninitialized);
    stream->next_out = bytes(out.data());
    stream->avail_out = static_cast<uInt>(out.size());
    bool ended = false;
    for (const QByteArrayView input : {payload, QByteArrayView(flushTail, sizeof flushTail)}) {
        if (ended)
            break;
        stream->next_in = bytes(input.data());
        stream->avail_in = static_cast<uInt>(input.size());
        const int result = ::inflate(stream.get(), Z_SYNC_FLUSH);
        const bool stuck = result == Z_BUF_ERROR && stream->avail_in > 0;
        if ((result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) || stuck)
            return std::nullopt;
        // One byte of room is kept past the limit, so filling it means the message is too long.
        if (stream->avail_out == 0)
            return std::nullopt;
        ended = result == Z_STREAM_END;
    }
    // A message that ends with a final block leaves nothing for the next one to refer to.
    if (ended)
        inflateReset(stream.get());
    out.resize(out.size() - static_cast<qsizetype>(stream->avail_out));
    return out;
}

} // namespace websocket
