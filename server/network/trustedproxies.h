#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <optional>

class RequestHead;

// The networks of the reverse proxies and load balancers in front of the server, and the one
// header in which they name the client. Only a peer in one of them may say who the client is;
// anyone else could claim any address.
class TrustedProxies {
public:
    // `forwardedHeader` is matched without regard to case: X-Forwarded-For is read as a list that
    // each proxy appends to, any other header (X-Real-IP, …) as one address that the proxy sets.
    TrustedProxies(const QList<QPair<QHostAddress, int>>& networks,
                   const QByteArray& forwardedHeader);

    bool trusts(const QHostAddress& address) const;

    // The client a trusted peer forwarded the request for, from the request head: the
    // X-Forwarded-For list read from its end, past every trusted proxy in it, or the address in
    // the other header; the peer itself when the head has no such header (a proxy's own health
    // check). Nothing when an entry that is read cannot be (a name, "unknown", a zone id): the
    // client is then not known, and taking the proxy for it would spare it every bound.
    std::optional<QHostAddress> forwardedClient(const QHostAddress& peer,
                                                const RequestHead& head) const;

private:
    std::optional<QHostAddress> lastUntrusted(const QByteArray& list) const;

    QList<QPair<QHostAddress, int>> networks;
    QByteArray header; // lowercase
    bool headerIsList;
};
