#pragma once

#include <cstddef>

#include <boost/beast/zlib/inflate_stream.hpp>

#include "kept_bytes.hpp"

namespace loadgen {

// Inflates the payload of permessage-deflate messages (RFC 7692) and keeps the first bytes
// of each message, as many as the caller keeps.
class MessageInflater {
public:
    void startMessage(bool sharedContext);

    // Inflates a piece of a message's payload into kept; output past its limit is inflated
    // and dropped. False when the data is not valid DEFLATE.
    bool inflate(const char* data, std::size_t size, KeptBytes& kept);

    // The sender strips the empty block that ends each message; inflating it completes
    // the message's output and keeps a shared context in step with the sender's.
    bool finishMessage(KeptBytes& kept);

private:
    boost::beast::zlib::inflate_stream stream_;
};

} // namespace loadgen
