#pragma once

#include <cstddef>

#include <boost/beast/zlib/inflate_stream.hpp>

namespace loadgen {

// Inflates the payload of permessage-deflate messages (RFC 7692) and keeps only the first
// bytes of each message's text, which is all a player needs to tell messages apart.
class MessageInflater {
public:
    // Output past the capacity of the kept prefix is inflated and dropped.
    void startMessage(bool sharedContext);

    // Inflates a piece of a message's payload, appending to prefix (up to capacity) and
    // advancing prefixSize. False when the data is not valid DEFLATE.
    bool inflate(const char* data, std::size_t size, char* prefix, std::size_t& prefixSize, std::size_t capacity);

    // The sender strips the empty block that ends each message; inflating it completes
    // the message's output and keeps a shared context in step with the sender's.
    bool finishMessage(char* prefix, std::size_t& prefixSize, std::size_t capacity);

private:
    boost::beast::zlib::inflate_stream stream_;
};

} // namespace loadgen
