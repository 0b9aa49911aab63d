/*
 * Checks how a connection's client address is found and keyed. readProxyHeader parses a PROXY
 * protocol header of version 1 or 2 at the start of the received bytes. TrustedProxies picks the
 * client out of a forwarding header when the peer is a trusted proxy. capKey gives the key that
 * per-address limits count under. Results are compared as text, so IPv4-mapped addresses must come
 * back in plain IPv4 form.
 */
#include "network/clientaddress.h"
#include "network/proxyheader.h"
#include "network/trustedproxies.h"
#include "websocket/requesthead.h"

#include <QTest>

// Who the client is: the PROXY header a proxy opens with, the forwarding headers, and the key
// the per-address cap counts by.
class ClientAddressTest : public QObject {
    Q_OBJECT

private slots:
    void readsProxyHeaders_data();
    void readsProxyHeaders();
    void followsForwardingHeadersPastTrustedProxies_data();
    void followsForwardingHeadersPastTrustedProxies();
    void capsCountAnIPv6ClientByItsHomeNetwork_data();
    void capsCountAnIPv6ClientByItsHomeNetwork();
};

namespace {

// The fixed 12-byte signature that opens every version 2 header; its size is passed explicitly
// because of the embedded zero byte.
const QByteArray signature("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: command, family, then the address block as given.
QByteArray versionTwo(quint8 command, quint8 family, const QByteArray& addresses) {
    QByteArray header = signature;
    // The high nibble 2 is the version, and the low nibble carries the command, 0 for LOCAL and 1
    // for PROXY.
    header += char(0x20 | command);
    header += char(family);
    // The address block's length, written as two bytes with the high byte first.
    header += char(addresses.size() >> 8);
    header += char(addresses.size() & 0xff);
    return header + addresses;
}

QByteArray ipv4Block() {
    // 192.0.2.7:51000 → 198.51.100.1:443
    return QByteArray::fromHex("c0000207" "c6336401" "c738" "01bb");
}

QByteArray ipv6Block() {
    // The same endpoints and ports as ipv4Block, with IPv6 addresses from the documentation range.
    return QByteArray::fromHex("20010db8000000000000000000000007" "20010db8000000000000000000000001"
                               "c738" "01bb");
}

using Status = ProxyHeader::Status;

} // namespace

void ClientAddressTest::readsProxyHeaders_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<Status>("status");
    // length is how many bytes the header took, which the caller skips before reading the HTTP
    // request.
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("source");
    const QByteArray request = "GET / HTTP/1.1\r\n\r\n";
    const auto row = [](const char* label, const QByteArray& received, Status status,
                        qsizetype length = 0, const QString& source = {}) {
        QTest::addRow("%s", label) << received << status << length << source;
    };
    const QByteArray v1 = "PROXY TCP4 192.0.2.7 198.51.100.1 51000 443\r\n";
    // A v1 header is one text line ending in CRLF, and its length excludes the request behind it.
    row("v1 TCP4", v1 + request, Status::Complete, v1.size(), "192.0.2.7");
    const QByteArray v1six = "PROXY TCP6 2001:db8::7 2001:db8::1 51000 443\r\n";
    row("v1 TCP6", v1six + request, Status::Complete, v1six.size(), "2001:db8::7");
    // UNKNOWN carries no addresses: the header is 15 bytes long and has no source.
    row("v1 UNKNOWN", "PROXY UNKNOWN\r\n" + request, Status::Complete, 15);
    // A header that is cut short waits for more bytes instead of failing.
    row("v1 cut short", v1.left(20), Status::Incomplete);
    row("v1 first bytes", "PRO", Status::Incomplete);
    row("v1 wrong family for the address", "PROXY TCP4 2001:db8::7 2001:db8::1 1 2\r\n",
        Status::Invalid);
    row("v1 not an address", "PROXY TCP4 example.com 198.51.100.1 1 2\r\n", Status::Invalid);
    // 120 bytes with no CRLF is Invalid rather than Incomplete, so a v1 line is only waited on up
    // to a limited length.
    row("v1 without its end", "PROXY TCP4 " + QByteArray(120, '1'), Status::Invalid);
    // What a lenient reader would take, and a zone id, which means nothing off its own host.
    row("v1 IPv4 shorthand", "PROXY TCP4 127.1 198.51.100.1 51000 443\r\n", Status::Invalid);
    row("v1 IPv4 leading zero", "PROXY TCP4 192.0.2.07 198.51.100.1 51000 443\r\n",
        Status::Invalid);
    row("v1 zone id", "PROXY TCP6 fe80::1%1 2001:db8::1 51000 443\r\n", Status::Invalid);
    row("v1 destination not an address", "PROXY TCP4 192.0.2.7 here 51000 443\r\n",
        Status::Invalid);
    // Ports must be plain decimal numbers from 0 to 65535.
    row("v1 port past 65535", "PROXY TCP4 192.0.2.7 198.51.100.1 65536 443\r\n",
        Status::Invalid);
    row("v1 port with a sign", "PROXY TCP4 192.0.2.7 198.51.100.1 +1 443\r\n", Status::Invalid);
    const QByteArray v2 = versionTwo(1, 0x11, ipv4Block());
    row("v2 TCP over IPv4", v2 + request, Status::Complete, v2.size(), "192.0.2.7");
    const QByteArray v2six = versionTwo(1, 0x21, ipv6Block());
    row("v2 TCP over IPv6", v2six + request, Status::Complete, v2six.size(), "2001:db8::7");
    // haproxy adds TLVs (unique id, ALPN, TLS details) behind the addresses.
    const QByteArray v2tlv = versionTwo(1, 0x11, ipv4Block() + QByteArray::fromHex("0100026832"));
    row("v2 with TLVs", v2tlv, Status::Complete, v2tlv.size(), "192.0.2.7");
    const QByteArray local = versionTwo(0, 0x00, {});
    row("v2 LOCAL: the proxy's own health check", local + request, Status::Complete, local.size());
    // UNSPEC with an empty block is complete at 16 bytes: the 12-byte signature plus 4 fixed
    // bytes.
    row("v2 UNSPEC", versionTwo(1, 0x00, {}), Status::Complete, 16);
    row("v2 cut in the signature", signature.left(7), Status::Incomplete);
    row("v2 cut in the addresses", v2.left(20), Status::Incomplete);
    // Byte 12 is the version-and-command byte, and 0x11 claims version 1 inside a version 2
    // signature.
    row("v2 version 1 in the version field", QByteArray(v2).replace(12, 1, "\x11"), Status::Invalid);
    // IPv4 needs 12 bytes for two addresses and two ports, so 8 bytes are too few.
    row("v2 addresses too short for IPv4", versionTwo(1, 0x11, ipv4Block().left(8)), Status::Invalid);
    // A declared block of 5000 bytes is refused outright instead of being waited for.
    row("v2 longer than any proxy sends", versionTwo(1, 0x11, QByteArray(5000, 0)), Status::Invalid);
    // Bytes that begin with neither signature are Absent, so plain connections pass straight
    // through.
    row("a plain request", request, Status::Absent);
    row("a POST", "POST / HTTP/1.1\r\n\r\n", Status::Absent);
}

void ClientAddressTest::readsProxyHeaders() {
    QFETCH(QByteArray, received);
    QFETCH(Status, status);
    QFETCH(qsizetype, length);
    QFETCH(QString, source);
    const ProxyHeader header = readProxyHeader(received);
    QCOMPARE(header.status, status);
    // Length and source only mean something for a complete header.
    if (status != Status::Complete)
        return;
    QCOMPARE(header.length, length);
    // LOCAL, UNSPEC and UNKNOWN give a null source, which is compared as the empty string.
    QCOMPARE(header.source.isNull() ? QString() : header.source.toString(), source);
}

void ClientAddressTest::followsForwardingHeadersPastTrustedProxies_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("client");
    const auto row = [](const QByteArray& header, const QByteArray& headers, const char* client) {
        QTest::addRow("%s: %s", header.constData(),
                      headers.isEmpty() ? "no header" : headers.constData())
            << header << headers << QString(client);
    };
    const QByteArray xff = "X-Forwarded-For";
    // The peer, 10.0.0.2, is trusted, and so is all of 10.0.0.0/8. "refused": no client can be
    // read, and the request is refused.
    row(xff, "", "10.0.0.2");
    row(xff, "X-Forwarded-For: 203.0.113.9\r\n", "203.0.113.9");
    row(xff, "X-Forwarded-For: 198.51.100.3, 203.0.113.9\r\n", "203.0.113.9");
    row(xff, "X-Forwarded-For: 203.0.113.9, 10.0.0.5\r\n", "203.0.113.9");
    // Two X-Forwarded-For headers are read as one list, in the order they appear.
    row(xff, "X-Forwarded-For: 203.0.113.9\r\nX-Forwarded-For: 10.0.0.5\r\n", "203.0.113.9");
    // When every entry is trusted, the leftmost one is taken as the client.
    row(xff, "X-Forwarded-For: 10.0.0.7, 10.0.0.5\r\n", "10.0.0.7");
    row(xff, "X-Forwarded-For: 2001:db8::9\r\n", "2001:db8::9");
    row(xff, "X-Forwarded-For: [2001:db8::9]\r\n", "2001:db8::9");
    // An IPv4-mapped IPv6 address is reported as plain IPv4.
    row(xff, "X-Forwarded-For: ::ffff:203.0.113.9\r\n", "203.0.113.9");
    // Some proxies write the port the client came from.
    row(xff, "X-Forwarded-For: 203.0.113.9:51000\r\n", "203.0.113.9");
    row(xff, "X-Forwarded-For: [2001:db8::9]:51000\r\n", "2001:db8::9");
    row(xff, "X-Forwarded-For: 198.51.100.3, 203.0.113.9:51000, 10.0.0.5:443\r\n",
        "203.0.113.9");
    // What a client wrote itself, left of what the proxies appended, is never read.
    row(xff, "X-Forwarded-For: unknown, 203.0.113.9\r\n", "203.0.113.9");
    // An unreadable entry reached before a client is found refuses the request, and so does the
    // empty entry left by a trailing comma.
    row(xff, "X-Forwarded-For: 203.0.113.9, unknown\r\n", "refused");
    row(xff, "X-Forwarded-For: unknown, 10.0.0.5\r\n", "refused");
    row(xff, "X-Forwarded-For: 203.0.113.9,\r\n", "refused");
    // Zone ids, shorthand IPv4, an empty or out-of-range port, brackets around IPv4 and broken
    // brackets all refuse the request.
    row(xff, "X-Forwarded-For: ::1%1\r\n", "refused");
    row(xff, "X-Forwarded-For: [fe80::1%25eth0]:443\r\n", "refused");
    row(xff, "X-Forwarded-For: 127.1\r\n", "refused");
    row(xff, "X-Forwarded-For: 203.0.113.9:\r\n", "refused");
    row(xff, "X-Forwarded-For: 203.0.113.9:65536\r\n", "refused");
    row(xff, "X-Forwarded-For: [203.0.113.9]:443\r\n", "refused");
    row(xff, "X-Forwarded-For: [2001:db8::9]443\r\n", "refused");
    row(xff, "X-Forwarded-For: [2001:db8::9\r\n", "refused");
    // Only the header named is read: a proxy that sets X-Real-IP passes a client's own
    // X-Forwarded-For through, and one that appends to X-Forwarded-For passes X-Real-IP.
    row(xff, "X-Real-IP: 203.0.113.9\r\n", "10.0.0.2");
    const QByteArray realIp = "X-Real-IP";
    // Without the configured header, the peer itself is the client.
    row(realIp, "", "10.0.0.2");
    row(realIp, "X-Real-IP: 203.0.113.9\r\n", "203.0.113.9");
    // The header name matches regardless of case, and a bracketed address with a port is accepted.
    row(realIp, "x-real-ip: [2001:db8::9]:51000\r\n", "2001:db8::9");
    row(realIp, "X-Real-IP: 198.51.100.3\r\nX-Forwarded-For: 127.0.0.1\r\n", "198.51.100.3");
    row(realIp, "X-Forwarded-For: 127.0.0.1\r\n", "10.0.0.2");
    row(realIp, "X-Real-IP: not an address\r\n", "refused");
    // Two X-Real-IP headers are refused instead of one being picked.
    row(realIp, "X-Real-IP: 198.51.100.3\r\nX-Real-IP: 203.0.113.9\r\n", "refused");
}

void ClientAddressTest::followsForwardingHeadersPastTrustedProxies() {
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, headers);
    QFETCH(QString, client);
    const TrustedProxies proxies({QHostAddress::parseSubnet("10.0.0.0/8")}, header);
    // The request head is built as a client would send it, with the tested headers placed before
    // the blank line that ends it.
    const RequestHead head("GET / HTTP/1.1\r\nHost: game.example\r\n" + headers + "\r\n");
    const std::optional<QHostAddress> forwarded =
        proxies.forwardedClient(QHostAddress("10.0.0.2"), head);
    QCOMPARE(forwarded ? forwarded->toString() : QString("refused"), client);
    // Trust covers the IPv4-mapped form of an address in the range, and does not reach addresses
    // outside it.
    QVERIFY(proxies.trusts(QHostAddress("::ffff:10.1.2.3")));
    QVERIFY(!proxies.trusts(QHostAddress("11.0.0.1")));
}

void ClientAddressTest::capsCountAnIPv6ClientByItsHomeNetwork_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");
    QTest::addRow("IPv4") << "203.0.113.9"
                          << "203.0.113.9";
    QTest::addRow("IPv4 over an IPv6 socket") << "::ffff:203.0.113.9"
                                              << "203.0.113.9";
    QTest::addRow("IPv6") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd"
                          << "2001:db8:1:2::/64";
    QTest::addRow("IPv6, same /64") << "2001:db8:1:2::7"
                                    << "2001:db8:1:2::/64";
    QTest::addRow("IPv6, next /64") << "2001:db8:1:3::7"
                                    << "2001:db8:1:3::/64";
}

void ClientAddressTest::capsCountAnIPv6ClientByItsHomeNetwork() {
    QFETCH(QString, address);
    QFETCH(QString, key);
    QCOMPARE(capKey(QHostAddress(address)), key);
}

QTEST_GUILESS_MAIN(ClientAddressTest)
#include "clientaddress_test.moc"
