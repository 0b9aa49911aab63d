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
    ready = deflateInit2(stream.get(), level, Z_DEFLATED, -windowBits, memoryLevel,
                         Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() {
    if (ready)
        deflateEnd(stream.get());
}

std::optional<QByteArray> Deflater::compress(QByteArrayView message) {
    if (!ready || deflateReset(stream.get()) != Z_OK)
        return std::nullopt;
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(stream.get(), static_cast<uLong>(message.size()))) +
               16);
    stream->next_in = bytes(message.data());
    stream->avail_in = static_cast<uInt>(message.size());
    stream->next_out = bytes(out.data());
    stream->avail_out = static_cast<uInt>(out.size());
    // The output has room for the worst case, so the whole message is taken in one call.
    if (deflate(stream.get(), Z_SYNC_FLUSH) != Z_OK || stream->avail_in != 0)
        return std::nullopt;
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

Inflater::Inflated Inflater::inflate(QByteArrayView payload, qsizetype limit) {
    using Result = Inflated::Result;
    if (!stream) {
        stream = std::make_unique<z_stream_s>();
        if (inflateInit2(stream.get(), -windowBits) != Z_OK) {
            stream.reset();
            return {Result::Unavailable, {}};
        }
    } else if (!keepsContext && inflateReset(stream.get()) != Z_OK) {
        return {Result::Corrupt, {}};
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
        if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END)
            return {Result::Corrupt, {}};
        // One byte of room is kept past the limit, so filling it means the message is too long.
        if (stream->avail_out == 0)
            return {Result::TooLong, {}};
        if (result == Z_BUF_ERROR && stream->avail_in > 0)
            return {Result::Corrupt, {}};
        ended = result == Z_STREAM_END;
    }
    // A message that ends with a final block leaves nothing for the next one to refer to.
    if (ended && inflateReset(stream.get()) != Z_OK)
        return {Result::Corrupt, {}};
    out.resize(out.size() - static_cast<qsizetype>(stream->avail_out));
    return {Result::Complete, out};
}

} // namespace websocket
