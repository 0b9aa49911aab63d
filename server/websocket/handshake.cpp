/*
 * Checks a version-13 opening handshake and writes the answer. The request must be a GET with the
 * right version, with websocket among the Upgrade tokens, upgrade among the Connection tokens, and
 * a key that decodes to 16 bytes; otherwise the 400 response goes back. When the request passes,
 * the first permessage-deflate offer that readOffer accepts is taken. The subprotocol is echoed
 * when the client lists it. The accept key and those lines are then joined into the 101 response.
 */
#include "handshake.h"

#include "websocket/requesthead.h"

#include <QCryptographicHash>
#include <QList>

namespace websocket {

namespace {

// Each comma-separated token is trimmed and lowercased before comparing, so "keep-alive, Upgrade"
// contains "upgrade".
bool listContains(const QByteArray& list, const QByteArray& lowercaseToken) {
    for (const QByteArray& token : list.split(','))
        if (token.trimmed().toLower() == lowercaseToken)
            return true;
    return false;
}

struct DeflateOffer {
    bool acceptable = false;
    bool clientNoContextTakeover = false;
};

// One offer such as "permessage-deflate; client_max_window_bits; server_no_context_takeover".
// The server compresses with the largest window, so an offer that limits the server's window is
// declined; so is one with a parameter it does not know or one given twice.
DeflateOffer readOffer(const QByteArray& offer) {
    QList<QByteArray> parts = offer.split(';');
    if (parts.takeFirst().trimmed().toLower() != "permessage-deflate")
        return {};
    DeflateOffer result{true, false};
    QList<QByteArray> seen;
    for (const QByteArray& part : parts) {
        const QByteArray parameter = part.trimmed().toLower();
        const qsizetype equals = parameter.indexOf('=');
        const QByteArray name = equals < 0 ? parameter : parameter.left(equals).trimmed();
        // Names are compared after lowercasing, so a parameter given twice in different case still
        // counts as a repeat and declines the offer.
        if (seen.contains(name))
            return {};
        seen.append(name);
        QByteArray value = equals < 0 ? QByteArray() : parameter.mid(equals + 1).trimmed();
        // Quotes around a value are stripped first, so a quoted 10 is read as 10.
        if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2)
            value = value.mid(1, value.size() - 2);
        // Nothing to record here: the response declares server_no_context_takeover for every
        // accepted offer anyway.
        if (name == "server_no_context_takeover" && value.isEmpty())
            continue;
        if (name == "client_no_context_takeover" && value.isEmpty()) {
            result.clientNoContextTakeover = true;
            continue;
        }
        // The client's own window may be anything: the server inflates with the largest.
        if (name == "client_max_window_bits") {
            // A bare client_max_window_bits is read as 15. A value that is not a number, or lies
            // outside 8 to 15, declines the offer.
            bool ok = value.isEmpty();
            const int bits = ok ? 15 : value.toInt(&ok);
            if (ok && bits >= 8 && bits <= 15)
                continue;
            return {};
        }
        // Only 15 is accepted. server_max_window_bits=10, for example, falls through to the return
        // below and declines the offer.
        if (name == "server_max_window_bits" && value == "15")
            continue;
        return {};
    }
    return result;
}

QByteArray acceptKey(const QByteArray& key) {
    // The accept key is the Base64 of the SHA-1 of the client's key with the protocol's fixed GUID
    // appended.
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

// The Sec-WebSocket-Version line tells a client using another version which version the server
// speaks.
const QByteArray badRequest = "HTTP/1.1 400 Bad Request\r\nSec-WebSocket-Version: 13\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n";

// Subprotocol names are compared exactly, as RFC 6455 gives them no case rules.
bool offersSubprotocol(const RequestHead& head, const QByteArray& subprotocol) {
    // An empty subprotocol is never agreed to, even when the client's list has an empty entry.
    if (subprotocol.isEmpty())
        return false;
    // values joins repeated header lines with commas, so offers spread over several lines are all
    // seen.
    for (const QByteArray& offer : head.values("sec-websocket-protocol").split(',')) {
        if (offer.trimmed() == subprotocol)
            return true;
    }
    return false;
}

} // namespace

Agreement answerOpeningHandshake(const RequestHead& head, bool offerDeflate,
                                 const QByteArray& subprotocol) {
    const QByteArray key = head.values("sec-websocket-key");
    const bool valid = head.bytes().startsWith("GET ") &&
                       head.values("sec-websocket-version") == "13" &&
                       listContains(head.values("upgrade"), "websocket") &&
                       listContains(head.values("connection"), "upgrade") &&
                       QByteArray::fromBase64(key).size() == 16;
    if (!valid)
        return {false, badRequest, false, true, {}};

    Agreement agreement{true, {}, false, true, {}};
    QByteArray extensions;
    if (offerDeflate) {
        // Offers are tried in the order the client lists them; the first one readOffer accepts
        // wins and the rest are ignored.
        for (const QByteArray& offer : head.values("sec-websocket-extensions").split(',')) {
            const DeflateOffer read = readOffer(offer);
            if (!read.acceptable)
                continue;
            agreement.deflate = true;
            agreement.clientKeepsContext = !read.clientNoContextTakeover;
            // The answer always declares server_no_context_takeover. It repeats
            // client_no_context_takeover only when the client offered it.
            extensions = "Sec-WebSocket-Extensions: permessage-deflate; server_no_context_takeover" +
                         QByteArray(read.clientNoContextTakeover ? "; client_no_context_takeover" : "") +
                         "\r\n";
            break;
        }
    }
    QByteArray protocolLine;
    if (offersSubprotocol(head, subprotocol)) {
        agreement.subprotocol = subprotocol;
        protocolLine = "Sec-WebSocket-Protocol: " + subprotocol + "\r\n";
    }
    agreement.response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                         "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                         acceptKey(key) + "\r\n" + extensions + protocolLine + "\r\n";
    return agreement;
}

} // namespace websocket
