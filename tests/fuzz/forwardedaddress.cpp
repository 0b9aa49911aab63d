#include "network/clientaddress.h"
#include "network/trustedproxies.h"
#include "websocket/requesthead.h"

#include <cstdint>

// A request head from a trusted proxy, read for the client by either kind of forwarded header:
// the client is the proxy itself, or a plain address without a zone, or nobody (refused).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QList<QPair<QHostAddress, int>> networks{
        QHostAddress::parseSubnet("10.0.0.0/8"), QHostAddress::parseSubnet("2001:db8:1::/48")};
    static const QHostAddress peer("10.0.0.2");
    const RequestHead head(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const char* header : {"X-Forwarded-For", "X-Real-IP"}) {
        const TrustedProxies proxies(networks, header);
        const std::optional<QHostAddress> client = proxies.forwardedClient(peer, head);
        if (client && (client->isNull() || !client->scopeId().isEmpty() ||
                       plainAddress(*client) != *client))
            __builtin_trap();
    }
    return 0;
}
