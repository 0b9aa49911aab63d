#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>
#include <optional>

struct z_stream_s;

namespace websocket {

// Compresses whole messages for permessage-deflate without keeping any context from one message
// to the next (server_no_context_takeover), so one compressed message is valid for every client
// that negotiated the extension.
class Deflater {
public:
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // False when zlib could not set up (out of memory): nothing can be compressed.
    bool isReady() const { return ready; }

    // The payload of a compressed message: raw DEFLATE, flushed to a byte boundary, without the
    // final empty block's four bytes. Nothing when zlib fails, so that the message goes out as
    // it is rather than empty.
    std::optional<QByteArray> compress(QByteArrayView message);

private:
    std::unique_ptr<z_stream_s> stream;
    bool ready = false;
};

// Decompresses one client's messages. A client that did not agree to drop its context between
// messages may refer back to earlier ones, so each connection has its own.
class Inflater {
public:
    explicit Inflater(bool keepsContext);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    struct Inflated {
        enum class Result {
            Complete,
            TooLong,     // would inflate past the limit
            Corrupt,     // not valid DEFLATE
            Unavailable, // zlib could not set up (out of memory)
        };
        Result result;
        QByteArray message; // when complete
    };
    // The message, unless it is not valid DEFLATE or would inflate past `limit` bytes: a small
    // frame must not be able to make the server allocate megabytes.
    Inflated inflate(QByteArrayView payload, qsizetype limit);

private:
    bool keepsContext;
    std::unique_ptr<z_stream_s> stream; // made on the first compressed message
};

} // namespace websocket
