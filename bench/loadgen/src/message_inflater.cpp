/*
 * Feeds permessage-deflate payload through one Beast inflate stream, whose window carries over to
 * the next message only when the context is shared. Output passes through a small scratch buffer
 * into a KeptBytes, which stores it only up to its limit.
 */
#include "message_inflater.hpp"

#include <array>

#include <boost/beast/zlib/error.hpp>

namespace loadgen {

namespace zlib = boost::beast::zlib;

void MessageInflater::startMessage(bool sharedContext)
{
    // Without context takeover, each message starts from a fresh window.
    if (!sharedContext)
        stream_.reset();
}

bool MessageInflater::inflate(const char* data, std::size_t size, KeptBytes& kept)
{
    // One thread runs every client, so one scratch buffer serves all of them.
    thread_local std::array<char, 16 * 1024> scratch;
    zlib::z_params stream{};
    stream.next_in = data;
    stream.avail_in = size;
    // A full scratch buffer may mean more output is waiting, so the loop repeats until input is
    // used up with room to spare in scratch.
    for (;;) {
        stream.next_out = scratch.data();
        stream.avail_out = scratch.size();
        boost::system::error_code error;
        stream_.write(stream, zlib::Flush::sync, error);
        const std::size_t produced = scratch.size() - stream.avail_out;
        kept.append(scratch.data(), produced);
        // Both mean nothing more can come from this piece: either more input is needed or the
        // final block was reached.
        if (error == zlib::error::need_buffers || error == zlib::error::end_of_stream)
            return true;
        if (error)
            return false;
        if (stream.avail_in == 0 && stream.avail_out > 0)
            return true;
    }
}

bool MessageInflater::finishMessage(KeptBytes& kept)
{
    static constexpr char kEmptyBlock[] = {0x00, 0x00, static_cast<char>(0xFF), static_cast<char>(0xFF)};
    return inflate(kEmptyBlock, sizeof kEmptyBlock, kept);
}

} // namespace loadgen
