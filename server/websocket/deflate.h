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

    // The payload of a compressed message: raw DEFLATE, flushed to a byte boundary, without the
    // final empty block's four bytes.
    QByteArray compress(QByteArrayView message);

private:
    std::unique_ptr<z_stream_s> stream;
};

// Decompresses one client's messages. A client that did not agree to drop its context between
// messages may refer back to earlier ones, so each connection has its own.
class Inflater {
public:
    explicit Inflater(bool keepsContext);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The message, or nothing when it is not valid DEFLATE or would inflate past `limit` bytes:
    // a small frame must not be able to make the server allocate megabytes.
    std::optional<QByteArray> inflate(QByteArrayView payload, qsizetype limit);

private:
    bool keepsContext;
    std::unique_ptr<z_stream_s> stream; // made on the first compressed message
};

} // namespace websocket
