#include "network/proxyheader.h"

#include "network/clientaddress.h"

#include <QList>
#include <QtEndian>
#include <cstring>

namespace {

using Status = ProxyHeader::Status;

const QByteArray versionOneStart = "PROXY ";
// Version 1's line, with its CRLF, is at most 107 bytes.
constexpr qsizetype versionOneLongest = 107;
const QByteArray versionTwoSignature("\r\n\r\n\0\r\nQUIT\n", 12);
constexpr qsizetype versionTwoFixed = 16;
// Addresses and ports, then any extensions (TLVs); a proxy sends far less than this.
constexpr qsizetype versionTwoLongest = 4096;

// Whether the bytes so far could still become `start`.
bool couldStartWith(const QByteArray& received, const QByteArray& start) {
    const qsizetype common = std::min(received.size(), start.size());
    return std::memcmp(received.constData(), start.constData(), static_cast<size_t>(common)) == 0;
}

ProxyHeader result(Status status, qsizetype length = 0, const QHostAddress& source = {}) {
    return {status, length, source};
}

// "PROXY TCP4 192.0.2.7 198.51.100.1 51000 443\r\n", or "PROXY UNKNOWN …\r\n". Both addresses
// must be of the family named, and in its one strict form: no zone id, no shorthand.
ProxyHeader readVersionOne(const QByteArray& received) {
    const qsizetype end = received.indexOf("\r\n");
    if (end < 0)
        return result(received.size() < versionOneLongest ? Status::Incomplete : Status::Invalid);
    if (end + 2 > versionOneLongest)
        return result(Status::Invalid);
    const QList<QByteArray> fields = received.left(end).split(' ');
    if (fields.size() >= 2 && fields[1] == "UNKNOWN")
        return result(Status::Complete, end + 2);
    if (fields.size() != 6 || (fields[1] != "TCP4" && fields[1] != "TCP6"))
        return result(Status::Invalid);
    const auto expected = fields[1] == "TCP4" ? QAbstractSocket::IPv4Protocol
                                              : QAbstractSocket::IPv6Protocol;
    const QHostAddress source = addressFromText(fields[2]);
    const QHostAddress destination = addressFromText(fields[3]);
    if (source.protocol() != expected || destination.protocol() != expected ||
        !isPortText(fields[4]) || !isPortText(fields[5]))
        return result(Status::Invalid);
    return result(Status::Complete, end + 2, plainAddress(source));
}

ProxyHeader readVersionTwo(const QByteArray& received) {
    if (received.size() < versionTwoFixed)
        return result(Status::Incomplete);
    const auto versionAndCommand = static_cast<quint8>(received[12]);
    const auto family = static_cast<quint8>(received[13]);
    const qsizetype addressLength =
        (static_cast<quint8>(received[14]) << 8) | static_cast<quint8>(received[15]);
    const qsizetype length = versionTwoFixed + addressLength;
    const quint8 command = versionAndCommand & 0x0f;
    if ((versionAndCommand >> 4) != 2 || command > 1 || length > versionTwoLongest)
        return result(Status::Invalid);
    if (received.size() < length)
        return result(Status::Incomplete);
    // LOCAL: the proxy's own connection, a health check; TCP and UDP over IPv4 and IPv6 name a
    // source; anything else (UNSPEC, Unix sockets) names none that means anything here.
    const quint8 addressFamily = family >> 4;
    if (command == 0 || (addressFamily != 1 && addressFamily != 2))
        return result(Status::Complete, length);
    const auto* bytes = reinterpret_cast<const quint8*>(received.constData()) + versionTwoFixed;
    if (addressFamily == 1) {
        if (addressLength < 12)
            return result(Status::Invalid);
        return result(Status::Complete, length, QHostAddress(qFromBigEndian<quint32>(bytes)));
    }
    if (addressLength < 36)
        return result(Status::Invalid);
    return result(Status::Complete, length, plainAddress(QHostAddress(bytes)));
}

} // namespace

ProxyHeader readProxyHeader(const QByteArray& received) {
    if (received.isEmpty())
        return result(Status::Incomplete);
    if (couldStartWith(received, versionTwoSignature))
        return received.size() < versionTwoSignature.size() ? result(Status::Incomplete)
                                                             : readVersionTwo(received);
    if (couldStartWith(received, versionOneStart))
        return received.size() < versionOneStart.size() ? result(Status::Incomplete)
                                                         : readVersionOne(received);
    return result(Status::Absent);
}
