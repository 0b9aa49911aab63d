/*
 * Reads and normalises client addresses: strict parsing of address and port text written by a
 * proxy, folding IPv4-mapped IPv6 addresses to plain IPv4, the key the per-address cap counts by,
 * and a loopback test.
 */
#include "network/clientaddress.h"

#include <QtEndian>
#include <arpa/inet.h>
#include <string>

namespace {

constexpr int homeNetworkPrefix = 64;

} // namespace

QHostAddress addressFromText(QByteArrayView text) {
    // inet_pton reads exactly these forms; the copy ends the text where the view does.
    const std::string terminated(text.data(), static_cast<size_t>(text.size()));
    // An embedded NUL would end the text that inet_pton reads early, so it could accept a prefix;
    // such text is rejected instead.
    if (terminated.find('\0') != std::string::npos)
        return {};
    quint8 bytes[16];
    if (inet_pton(AF_INET, terminated.c_str(), bytes) == 1)
        return QHostAddress(qFromBigEndian<quint32>(bytes));
    if (inet_pton(AF_INET6, terminated.c_str(), bytes) == 1)
        return QHostAddress(bytes);
    return {};
}

bool isPortText(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 5)
        return false;
    uint port = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return false;
        // At most five digits keeps the value below 100000, so it cannot overflow before the range
        // check; "65536" fails there.
        port = port * 10 + static_cast<uint>(digit - '0');
    }
    return port <= 65535;
}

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
    // Bytes 8 to 15 are zeroed: 2001:db8::1:2:3:4 becomes the key 2001:db8::/64.
    for (int i = homeNetworkPrefix / 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

bool isOwnHost(const QHostAddress& address) {
    const QHostAddress plain = plainAddress(address);
    return plain == QHostAddress(QHostAddress::LocalHost) ||
           plain == QHostAddress(QHostAddress::LocalHostIPv6);
}
