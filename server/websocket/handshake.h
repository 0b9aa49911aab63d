#pragma once

#include "websocket/requesthead.h"

#include <QByteArray>

namespace websocket {

// What the server agreed to for one connection in its opening handshake.
struct Agreement {
    bool accepted = false;
    QByteArray response; // 101 with the accept key, or 400
    bool deflate = false; // permessage-deflate negotiated
    // Whether the client keeps its compression context from one message to the next.
    bool clientKeepsContext = true;
    // The subprotocol agreed to (RFC 6455 section 1.9); empty for none.
    QByteArray subprotocol;
};

// Answers a client's opening handshake (RFC 6455, version 13) from its complete request head.
// permessage-deflate (RFC 7692) is agreed to when `offerDeflate` and the client offers it in a
// form the server can serve: the server never keeps its own context, so one compressed message
// serves every client. `subprotocol`, when not empty, is agreed to when the client offers it.
Agreement answerOpeningHandshake(const RequestHead& head, bool offerDeflate,
                                 const QByteArray& subprotocol = {});

} // namespace websocket
