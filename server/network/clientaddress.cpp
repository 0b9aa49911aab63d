#include "network/clientaddress.h"

namespace {

constexpr int homeNetworkPrefix = 64;

} // namespace

QHostAddress plainAddress(const QHostAddress& address) {
    bool isMappedIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isMappedIPv4);
    if (isMappedIPv4 && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(ipv4);
    return address;
}

QString capKey(const QHostAddress& address) {
    const QHostAddress plain = plainAddress(address);
    if (plain.protocol() != QAbstractSocket::IPv6Protocol)
        return plain.toString();
    Q_IPV6ADDR bytes = plain.toIPv6Address();
    for (int i = homeNetworkPrefix / 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

bool isOwnHost(const QHostAddress& address) {
    const QHostAddress plain = plainAddress(address);
    return plain == QHostAddress(QHostAddress::LocalHost) ||
           plain == QHostAddress(QHostAddress::LocalHostIPv6);
}
