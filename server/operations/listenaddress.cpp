/*
 * Converts between ADDRESS:PORT text and a host address with a port, in both directions, with an
 * IPv6 host in brackets.
 */
#include "operations/listenaddress.h"

std::optional<ListenAddress> parseListenAddress(const QString& text) {
    // The last colon splits host from port, since an IPv6 address holds colons itself; no colon,
    // or a colon first with no host, fails.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    const bool bracketed = host.startsWith(u'[') && host.endsWith(u']');
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    const QHostAddress address(host);
    const bool isIPv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!ok || port == 0 || port > 65535 || address.isNull() || isIPv6 != bracketed)
        return std::nullopt;
    return ListenAddress{address, static_cast<quint16>(port)};
}

QString addressWithPort(const QHostAddress& address, quint16 port) {
    // The any-address is written as *.
    if (address == QHostAddress(QHostAddress::Any))
        return QStringLiteral("*:%1").arg(port);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}
