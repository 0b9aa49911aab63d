#include "network/trustedproxies.h"

#include "network/clientaddress.h"
#include "websocket/requesthead.h"

#include <algorithm>

namespace {

// One entry of a forwarding header: an address, perhaps with the port the client came from, as
// proxies write them: 203.0.113.9, 203.0.113.9:51000, 2001:db8::9, [2001:db8::9]:51000. Null for
// anything else. An IPv6 address takes a port only in brackets, since its last group could be
// read as one.
QHostAddress forwardedAddress(const QByteArray& entry) {
    const QByteArrayView text = QByteArrayView(entry).trimmed();
    QByteArrayView address = text;
    std::optional<QByteArrayView> port;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            return {};
        address = text.sliced(1, close - 1);
        // Brackets hold IPv6 only.
        if (!address.contains(':'))
            return {};
        const QByteArrayView rest = text.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':'))
                return {};
            port = rest.sliced(1);
        }
    } else if (text.count(':') == 1) {
        const qsizetype colon = text.indexOf(':');
        address = text.first(colon);
        port = text.sliced(colon + 1);
    }
    if (port && !isPortText(*port))
        return {};
    return plainAddress(addressFromText(address));
}

} // namespace

TrustedProxies::TrustedProxies(const QList<QPair<QHostAddress, int>>& networks,
                               const QByteArray& forwardedHeader)
    : networks(networks)
    , header(forwardedHeader.toLower())
    , headerIsList(header == "x-forwarded-for") {}

bool TrustedProxies::trusts(const QHostAddress& address) const {
    const QHostAddress plain = plainAddress(address);
    return std::any_of(networks.cbegin(), networks.cend(), [&plain](const auto& network) {
        return plain.isInSubnet(network);
    });
}

std::optional<QHostAddress> TrustedProxies::forwardedClient(const QHostAddress& peer,
                                                            const RequestHead& head) const {
    const QByteArray value = head.values(header);
    if (value.isEmpty())
        return peer;
    if (headerIsList)
        return lastUntrusted(value);
    // Set by the proxy, the header holds one address; a list means it came from the client too.
    const QHostAddress client = forwardedAddress(value);
    if (client.isNull())
        return std::nullopt;
    return client;
}

// Each proxy appends the address it was reached from, so the list is read from its end, past the
// proxies trusted; what a client wrote itself stands further left and is never reached.
std::optional<QHostAddress> TrustedProxies::lastUntrusted(const QByteArray& list) const {
    const QList<QByteArray> chain = list.split(',');
    QHostAddress client;
    for (auto entry = chain.crbegin(); entry != chain.crend(); ++entry) {
        client = forwardedAddress(*entry);
        if (client.isNull())
            return std::nullopt;
        if (!trusts(client))
            break;
    }
    return client;
}
