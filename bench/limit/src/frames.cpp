/*
 * Builds the server's WebSocket binary frames and compresses one message on its own for
 * permessage-deflate; recorded_steps uses both once per recorded message. Each call is
 * independent, and no state is kept between calls.
 */
#include "frames.hpp"

#include <cstdint>

#include <zlib.h>

namespace limit {

std::string binaryFrame(std::string_view payload, Payload kind)
{
    std::string frame;
    frame.reserve(payload.size() + 10);
    // 0x82 is FIN plus the binary opcode, and 0x40 adds RSV1. The mask bit stays clear, so a
    // 300-byte payload gives 82 7e 01 2c.
    frame += static_cast<char>(0x82 | (kind == Payload::Deflated ? 0x40 : 0));
    const auto size = payload.size();
    if (size < 126) {
        frame += static_cast<char>(size);
    } else if (size <= 0xffff) {
        frame += static_cast<char>(126);
        for (int shift = 8; shift >= 0; shift -= 8)
            frame += static_cast<char>((size >> shift) & 0xff);
    } else {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xff);
    }
    frame += payload;
    return frame;
}

std::optional<std::string> deflateAlone(std::string_view message)
{
    constexpr std::string_view flushTail("\x00\x00\xff\xff", 4);
    z_stream stream{};
    // A fresh raw stream (window bits -15) per message keeps no context between messages. The
    // extra 16 bytes of room let one Z_SYNC_FLUSH call finish.
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string out(deflateBound(&stream, static_cast<uLong>(message.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
    stream.avail_in = static_cast<uInt>(message.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&stream, Z_SYNC_FLUSH) == Z_OK && stream.avail_in == 0;
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    if (!done)
        return std::nullopt;
    if (out.ends_with(flushTail))
        out.resize(out.size() - flushTail.size());
    return out;
}

} // namespace limit
