#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace limit {

// The answer to a client's opening handshake (RFC 6455 version 13), as far as a broadcaster
// of the event protocol needs it: permessage-deflate is agreed to, without the server keeping
// a context, whenever it is offered (one compressed message then serves every client), and
// the subprotocol grellow.v1 whenever it is asked for.
struct Handshake {
    std::string response;
    bool deflate = false;
};

// head is the request up to and including its blank line; nothing when it is no WebSocket
// upgrade (no key).
std::optional<Handshake> answerHandshake(std::string_view head);

// Sec-WebSocket-Accept for a client's key.
std::string acceptKey(std::string_view key);

} // namespace limit
