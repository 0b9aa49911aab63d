#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kept_bytes.hpp"
#include "message_inflater.hpp"
#include "server_compression.hpp"

namespace loadgen {

// Incremental parser for the server-to-client half of RFC 6455 framing. It keeps only
// the first bytes of each message (kPrefixCapacity unless told otherwise) and counts the
// rest, so the caller can discard the bulk of a large payload in the kernel (recv with
// MSG_TRUNC) without ever copying it: see skippable() and skip(). Compressed messages
// (permessage-deflate) are inflated as far as the kept bytes need, or wholly when messages
// share a context.
class FrameReader {
public:
    // Enough of a text message to tell which one it is.
    static constexpr std::size_t kPrefixCapacity = 96;

    class Listener {
    public:
        // A complete message (all fragments); prefix is its first bytes (inflated), size its
        // length on the wire, whole whether prefix is all of it.
        virtual void onMessage(std::string_view prefix, std::uint64_t size, bool whole) = 0;
        virtual void onClose() = 0;
        virtual void onProtocolError(const char* what) = 0;

    protected:
        ~Listener() = default;
    };

    explicit FrameReader(Listener& listener) : listener_(listener) {}

    // What the handshake agreed on; until then the reserved bit RSV1 is a protocol error.
    void setCompression(ServerCompression compression) { compression_ = compression; }
    // How many bytes of each message to keep; a binary protocol needs whole messages.
    void setKeptBytes(std::size_t limit) { kept_.limit = limit; }

    // Consumes all of data. Stops silently after a close frame or a protocol error.
    void feed(const char* data, std::size_t size);

    // How many of the next incoming bytes are payload that nobody needs to look at.
    std::uint64_t skippable() const;

    // Accounts for n bytes (at most skippable()) that were discarded unread.
    void skip(std::uint64_t n);

    bool stopped() const { return stopped_; }

private:
    std::size_t takeHeader(const char* data, std::size_t size);
    std::size_t takePayload(const char* data, std::size_t size);
    bool takeMessageBytes(const char* data, std::size_t size);
    bool inflateBites(const char* data, std::size_t size);
    bool inflateCollected();
    std::size_t headerLength() const;
    void startFrame();
    void endFrame();
    void fail(const char* what);
    bool mustInflate() const;

    Listener& listener_;
    std::array<unsigned char, 14> header_{};
    std::size_t headerSize_ = 0;
    bool inHeader_ = true;
    bool frameFin_ = false;
    bool frameIsControl_ = false;
    unsigned frameOpcode_ = 0;
    std::uint64_t payloadLeft_ = 0;
    bool inMessage_ = false;
    std::uint64_t messageSize_ = 0;
    KeptBytes kept_{kPrefixCapacity};
    bool stopped_ = false;
    ServerCompression compression_ = ServerCompression::None;
    bool messageCompressed_ = false;
    MessageInflater inflater_;
    // A whole message compressed alone is collected and inflated at its end, so that the
    // same bytes sent to every client are inflated once (see inflateCollected).
    bool collecting_ = false;
    std::string compressed_;
};

} // namespace loadgen
