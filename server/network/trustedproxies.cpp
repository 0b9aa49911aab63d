#include "network/trustedproxies.h"

#include "network/clientaddress.h"
#include "websocket/requesthead.h"

#include <algorithm>

namespace {

// One entry of a forwarding header: an address, an IPv6 one perhaps in brackets. Null when it is
// anything else (a name, "unknown", an obfuscated identifier).
QHostAddress forwardedAddress(const QByteArray& entry) {
    QByteArray text = entry.trimmed();
    if (text.startsWith('[') && text.endsWith(']'))
        text = text.mid(1, text.size() - 2);
    const QHostAddress address(QString::fromLatin1(text));
    return address.isNull() ? QHostAddress() : plainAddress(address);
}

} // namespace

TrustedProxies::TrustedProxies(const QList<QPair<QHostAddress, int>>& networks)
    : networks(networks) {}

bool TrustedProxies::trusts(const QHostAddress& address) const {
    const QHostAddress plain = plainAddress(address);
    return std::any_of(networks.cbegin(), networks.cend(), [&plain](const auto& network) {
        return plain.isInSubnet(network);
    });
}

QHostAddress TrustedProxies::forwardedClient(const QHostAddress& peer, const RequestHead& head) const {
    const QByteArray forwardedFor = head.values("x-forwarded-for");
    QHostAddress client = peer;
    if (!forwardedFor.isEmpty()) {
        const QList<QByteArray> chain = forwardedFor.split(',');
        for (auto entry = chain.crbegin(); entry != chain.crend(); ++entry) {
            const QHostAddress address = forwardedAddress(*entry);
            if (address.isNull())
                break;
            client = address;
            if (!trusts(address))
                break;
        }
        return client;
    }
    const QHostAddress realIp = forwardedAddress(head.value("x-real-ip"));
    return realIp.isNull() ? client : realIp;
}
