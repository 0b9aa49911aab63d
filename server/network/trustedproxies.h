#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>

class RequestHead;

// The networks of the reverse proxies and load balancers in front of the server. Only a peer in
// one of them may say who the client is; anyone else could claim any address.
class TrustedProxies {
public:
    explicit TrustedProxies(const QList<QPair<QHostAddress, int>>& networks);

    bool trusts(const QHostAddress& address) const;

    // The client a trusted peer forwarded the request for, from the request head: the
    // X-Forwarded-For list read from its end, past every trusted proxy in it (each proxy appends
    // the address it was reached from), else X-Real-IP; the peer itself when neither says more.
    QHostAddress forwardedClient(const QHostAddress& peer, const RequestHead& head) const;

private:
    QList<QPair<QHostAddress, int>> networks;
};
