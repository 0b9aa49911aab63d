#pragma once

// What a server puts on the wire, built for the tests: frames, and messages compressed the
// way permessage-deflate sends them.

#include <cstdint>
#include <string>

#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/beast/zlib/error.hpp>

namespace loadgen::testing {

inline std::string frame(unsigned opcode, bool fin, const std::string& payload, bool masked = false, bool compressed = false)
{
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | (compressed ? 0x40 : 0) | opcode);
    const char mask = masked ? static_cast<char>(0x80) : 0;
    if (payload.size() < 126) {
        out += static_cast<char>(mask | static_cast<char>(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        out += static_cast<char>(mask | 126);
        out += static_cast<char>(payload.size() >> 8);
        out += static_cast<char>(payload.size() & 0xFF);
    } else {
        out += static_cast<char>(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF);
    }
    if (masked)
        out += std::string(4, '\0');
    return out + payload;
}

inline std::string textFrame(const std::string& payload) { return frame(1, true, payload); }

// One message through the sender's DEFLATE stream: flushed to a byte boundary, with the
// empty block that flushing ends in cut off (RFC 7692 section 7.2.1). Reset the stream
// before each message for server_no_context_takeover.
inline std::string deflateMessage(boost::beast::zlib::deflate_stream& stream, const std::string& text)
{
    namespace zlib = boost::beast::zlib;
    std::string out;
    zlib::z_params params{};
    params.next_in = text.data();
    params.avail_in = text.size();
    char chunk[4096];
    do {
        params.next_out = chunk;
        params.avail_out = sizeof chunk;
        boost::system::error_code error;
        stream.write(params, zlib::Flush::sync, error);
        out.append(chunk, sizeof chunk - params.avail_out);
        if (error && error != zlib::error::need_buffers)
            throw boost::system::system_error(error);
    } while (params.avail_out == 0);
    out.resize(out.size() - 4);
    return out;
}

} // namespace loadgen::testing
