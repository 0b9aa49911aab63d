#include "frame_reader.hpp"

#include <algorithm>
#include <limits>

#include "recent_messages.hpp"

namespace loadgen {

namespace {

enum Opcode : unsigned { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// Beyond this a compressed message is inflated as it comes rather than collected whole.
constexpr std::size_t kCollectedBytes = 64 * 1024;

} // namespace

void FrameReader::feed(const char* data, std::size_t size)
{
    while (size > 0 && !stopped_) {
        const std::size_t used = inHeader_ ? takeHeader(data, size) : takePayload(data, size);
        data += used;
        size -= used;
    }
}

std::uint64_t FrameReader::skippable() const
{
    if (inHeader_ || stopped_ || frameIsControl_ || mustInflate() || !kept_.full())
        return 0;
    return payloadLeft_;
}

void FrameReader::skip(std::uint64_t n)
{
    // Only ever called with n <= skippable(), so the frame cannot end past its payload.
    messageSize_ += n;
    payloadLeft_ -= n;
    kept_.cut = kept_.cut || n > 0;
    if (payloadLeft_ == 0)
        endFrame();
}

std::size_t FrameReader::headerLength() const
{
    if (headerSize_ < 2)
        return 2;
    const unsigned length7 = header_[1] & 0x7F;
    const std::size_t extended = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
    const std::size_t mask = (header_[1] & 0x80) ? 4 : 0;
    return 2 + extended + mask;
}

std::size_t FrameReader::takeHeader(const char* data, std::size_t size)
{
    std::size_t used = 0;
    // The needed length is only known once the second byte is in, hence the loop.
    while (used < size && headerSize_ < headerLength())
        header_[headerSize_++] = static_cast<unsigned char>(data[used++]);
    if (headerSize_ == headerLength())
        startFrame();
    return used;
}

void FrameReader::startFrame()
{
    frameFin_ = header_[0] & 0x80;
    frameOpcode_ = header_[0] & 0x0F;
    frameIsControl_ = frameOpcode_ & 0x8;
    headerSize_ = 0;
    const bool rsv1 = header_[0] & 0x40;
    if (header_[0] & 0x30)
        return fail("reserved bits RSV2 or RSV3 set");
    // RSV1 marks a compressed message, on its first frame only.
    if (rsv1 && (compression_ == ServerCompression::None || (frameOpcode_ != Text && frameOpcode_ != Binary)))
        return fail("reserved bit RSV1 set outside a compressed message's first frame");
    if (header_[1] & 0x80)
        return fail("masked frame from the server");

    const unsigned length7 = header_[1] & 0x7F;
    if (length7 < 126) {
        payloadLeft_ = length7;
    } else {
        const std::size_t bytes = length7 == 126 ? 2 : 8;
        payloadLeft_ = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            payloadLeft_ = (payloadLeft_ << 8) | header_[2 + i];
    }

    switch (frameOpcode_) {
    case Continuation:
        if (!inMessage_)
            return fail("continuation frame outside a message");
        break;
    case Text:
    case Binary:
        if (inMessage_)
            return fail("new message before the previous one ended");
        inMessage_ = true;
        messageSize_ = 0;
        kept_.startMessage();
        messageCompressed_ = rsv1;
        collecting_ = rsv1 && compression_ == ServerCompression::EachMessageAlone && kept_.limit > kPrefixCapacity;
        compressed_.clear();
        if (rsv1)
            inflater_.startMessage(compression_ == ServerCompression::SharedContext);
        break;
    case Close:
    case Ping:
    case Pong:
        if (!frameFin_ || payloadLeft_ > 125)
            return fail("fragmented or oversized control frame");
        break;
    default:
        return fail("unknown opcode");
    }

    inHeader_ = false;
    if (payloadLeft_ == 0)
        endFrame();
}

std::size_t FrameReader::takePayload(const char* data, std::size_t size)
{
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, payloadLeft_));
    // Control payloads carry nothing a player needs.
    if (!frameIsControl_ && !takeMessageBytes(data, take))
        return size;
    payloadLeft_ -= take;
    if (payloadLeft_ == 0)
        endFrame();
    return take;
}

bool FrameReader::takeMessageBytes(const char* data, std::size_t size)
{
    messageSize_ += size;
    if (!messageCompressed_) {
        kept_.append(data, size);
        return true;
    }
    if (collecting_) {
        if (compressed_.size() + size <= kCollectedBytes) {
            compressed_.append(data, size);
            return true;
        }
        collecting_ = false;
        if (!inflateBites(compressed_.data(), compressed_.size()))
            return false;
        compressed_.clear();
    }
    return inflateBites(data, size);
}

bool FrameReader::inflateBites(const char* data, std::size_t size)
{
    // A message compressed alone is inflated in small bites until its kept bytes are known, not
    // a whole buffered chunk at once: inflating every byte of every client's updates would cost
    // the load generator more than the server spends sending them.
    constexpr std::size_t kBite = 64;
    std::size_t fed = 0;
    while (fed < size && mustInflate()) {
        const std::size_t bite = compression_ == ServerCompression::SharedContext ? size - fed : std::min(kBite, size - fed);
        if (!inflater_.inflate(data + fed, bite, kept_)) {
            fail("corrupt compressed message");
            return false;
        }
        fed += bite;
    }
    kept_.cut = kept_.cut || fed < size;
    return true;
}

void FrameReader::endFrame()
{
    inHeader_ = true;
    if (frameIsControl_) {
        // Pings would need a pong; the server under test sends none, so they are dropped.
        if (frameOpcode_ == Close) {
            stopped_ = true;
            listener_.onClose();
        }
        return;
    }
    if (frameFin_) {
        inMessage_ = false;
        if (messageCompressed_ && collecting_) {
            if (!inflateCollected())
                return fail("corrupt compressed message");
        } else if (messageCompressed_) {
            if (!mustInflate())
                kept_.cut = true;
            else if (!inflater_.finishMessage(kept_))
                return fail("corrupt compressed message");
        }
        listener_.onMessage(kept_.bytes, messageSize_, !kept_.cut);
    }
}

// The server compresses a step once and sends the same bytes to every client; the clients of
// this process, on one thread, inflate them once. Inflating depends on nothing but the bytes of
// a message compressed alone, so every client still gets exactly what it was sent.
bool FrameReader::inflateCollected()
{
    struct Inflated {
        std::string bytes;
        bool valid = false;
    };
    thread_local RecentMessages<Inflated> recent;
    const Inflated& inflated = recent.get(compressed_, [&](std::string_view compressed, Inflated& result) {
        KeptBytes whole(std::numeric_limits<std::size_t>::max());
        result.valid = inflater_.inflate(compressed.data(), compressed.size(), whole) && inflater_.finishMessage(whole);
        result.bytes = std::move(whole.bytes);
    });
    kept_.append(inflated.bytes.data(), inflated.bytes.size());
    return inflated.valid;
}

// A shared context needs every byte of every message; a message compressed alone only
// until its kept bytes are known.
bool FrameReader::mustInflate() const
{
    if (!messageCompressed_)
        return false;
    return compression_ == ServerCompression::SharedContext || !kept_.full();
}

void FrameReader::fail(const char* what)
{
    stopped_ = true;
    listener_.onProtocolError(what);
}

} // namespace loadgen
