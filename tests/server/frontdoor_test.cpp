#include "network/incoming.h"
#include "operations/metrics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

// The front door hosted in the test process, with raw clients on loopback that speak as a proxy
// would: who the server takes the client to be, and whom the per-address cap counts.
class FrontDoorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void takesTheClientAddressOnlyFromTrustedProxies_data();
    void takesTheClientAddressOnlyFromTrustedProxies();
    void boundsUnfinishedHeadsByTheAddressAProxyNames();
    void keepsRoomForThisHostsOwnChecksWhenHeadsFillTheDoor();

private:
    QStringList log() const;
    QTemporaryDir directory;
    qint64 logStart = 0;
};

namespace {

QByteArray upgrade(const QByteArray& extraHeaders) {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:10001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extraHeaders + "\r\n";
}

QByteArray forwardedFor(const char* address) {
    return QByteArray("X-Forwarded-For: ") + address + "\r\n";
}

QByteArray proxyV2(quint32 ipv4) {
    QByteArray header("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0c", 16);
    for (int shift = 24; shift >= 0; shift -= 8)
        header += char((ipv4 >> shift) & 0xff);
    return header + QByteArray::fromHex("7f000001" "c738" "2711");
}

// Connects, sends the bytes and returns the status code of the answer (0 for none).
int statusOf(QTcpSocket& socket, const QByteArray& bytes) {
    socket.connectToHost("127.0.0.1", 10001);
    if (!socket.waitForConnected(5000))
        return 0;
    socket.write(bytes);
    QByteArray answer;
    const bool answeredOrClosed = QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        },
        10000);
    answer += socket.readAll();
    if (!answeredOrClosed)
        return -1;
    const QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
    return words.size() > 1 ? words[1].toInt() : 0;
}

// A link that sends the bytes and then nothing more: a head that is never finished.
std::unique_ptr<QTcpSocket> holdHead(const QByteArray& bytes) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost("127.0.0.1", 10001);
    if (socket->waitForConnected(5000)) {
        socket->write(bytes);
        socket->waitForBytesWritten(5000);
    }
    return socket;
}

} // namespace

void FrontDoorTest::initTestCase() {
    QVERIFY(QDir::setCurrent(directory.path()));
}

// The log stays open for the life of the process; each case reads what was added since it began.
void FrontDoorTest::init() {
    logStart = QFileInfo(directory.filePath("grellow.log")).size();
}

QStringList FrontDoorTest::log() const {
    QFile file(directory.filePath("grellow.log"));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(logStart))
        return {};
    QStringList messages;
    for (const QByteArray& line : file.readAll().split('\n'))
        messages << QString::fromUtf8(line.mid(20));
    return messages;
}

void FrontDoorTest::takesTheClientAddressOnlyFromTrustedProxies_data() {
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QStringList>("logged");
    const QByteArray plain = upgrade({});
    QTest::addRow("PROXY v2 from a trusted proxy")
        << true << 64 << QByteArrayList{proxyV2(0xc0000207) + plain} << QList<int>{101}
        << QStringList{"Client connected from 192.0.2.7"};
    // The client behind the PROXY header is no proxy: what it claims is not taken.
    QTest::addRow("PROXY v1, then a client's own X-Forwarded-For")
        << true << 64
        << QByteArrayList{"PROXY TCP4 192.0.2.7 127.0.0.1 51000 10001\r\n" +
                          upgrade(forwardedFor("203.0.113.66"))}
        << QList<int>{101} << QStringList{"Client connected from 192.0.2.7"};
    QTest::addRow("X-Forwarded-For from a trusted proxy")
        << true << 64 << QByteArrayList{upgrade(forwardedFor("198.51.100.4, 203.0.113.9"))}
        << QList<int>{101} << QStringList{"Client connected from 203.0.113.9"};
    QTest::addRow("X-Forwarded-For from anyone else")
        << false << 64 << QByteArrayList{upgrade(forwardedFor("203.0.113.9"))} << QList<int>{101}
        << QStringList{"Client connected from 127.0.0.1"};
    QTest::addRow("PROXY from anyone else")
        << false << 64 << QByteArrayList{proxyV2(0xc0000207) + plain} << QList<int>{400}
        << QStringList{};
    QTest::addRow("a broken PROXY header") << true << 64
                                           << QByteArrayList{"PROXY TCP4 nonsense\r\n" + plain}
                                           << QList<int>{0} << QStringList{};
    QTest::addRow("PROXY v1 naming a zone")
        << true << 64
        << QByteArrayList{"PROXY TCP6 ::1%1 ::1 51000 10001\r\n" + plain} << QList<int>{0}
        << QStringList{};
    // Taking the proxy for the client would spare it every per-address bound.
    QTest::addRow("a forwarded address that cannot be read")
        << true << 64 << QByteArrayList{upgrade(forwardedFor("203.0.113.9, unknown"))}
        << QList<int>{400}
        << QStringList{"Connection from 127.0.0.1 refused: the client's address cannot be read"};
    // Loopback, where the proxy is, is never capped; the clients behind it are.
    QTest::addRow("the cap counts forwarded addresses")
        << true << 2
        << QByteArrayList{upgrade(forwardedFor("203.0.113.9")), upgrade(forwardedFor("198.51.100.4")),
                          upgrade(forwardedFor("203.0.113.9")), upgrade(forwardedFor("203.0.113.9"))}
        << QList<int>{101, 101, 101, 503}
        << QStringList{"Client connected from 198.51.100.4",
                       "Connection from 203.0.113.9 refused: too many connections from this address"};
    QTest::addRow("the cap counts an IPv6 client's /64")
        << true << 1
        << QByteArrayList{upgrade(forwardedFor("2001:db8:5:6::1")),
                          upgrade(forwardedFor("2001:db8:5:6:ffff::2")),
                          upgrade(forwardedFor("2001:db8:5:7::1"))}
        << QList<int>{101, 503, 101}
        << QStringList{"Connection from 2001:db8:5:6:ffff::2 refused: too many connections from "
                       "this address",
                       "Client connected from 2001:db8:5:7::1"};
}

void FrontDoorTest::takesTheClientAddressOnlyFromTrustedProxies() {
    QFETCH(bool, trusted);
    QFETCH(int, perAddress);
    QFETCH(QByteArrayList, requests);
    QFETCH(QList<int>, statuses);
    QFETCH(QStringList, logged);
    ServerOptions options;
    options.maxConnectionsPerAddress = perAddress;
    if (trusted)
        options.trustedProxies = {QHostAddress::parseSubnet("127.0.0.0/8")};
    Incoming incoming(options);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    QList<int> answered;
    for (const QByteArray& request : requests) {
        clients.push_back(std::make_unique<QTcpSocket>());
        answered << statusOf(*clients.back(), request);
    }
    QCOMPARE(answered, statuses);
    const QStringList messages = log();
    for (const QString& line : logged)
        QVERIFY2(messages.contains(line), qPrintable(messages.join('\n')));
    // The address stands alone in its line; the welcome's line right after it names the player.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].startsWith("Client connected"))
            QVERIFY2(messages.value(i + 1).startsWith("Server to player "),
                     qPrintable(messages.join('\n')));
    }
    if (!statuses.contains(101))
        QVERIFY(messages.filter("Client connected").isEmpty());
}

// A proxy that passes TCP through names the client in its PROXY header at once, long before the
// head: from then on the client's unfinished heads count against its own share, so that one client
// behind the proxy cannot hold the door shut for everyone. The held heads end with their deadline
// of 2 s, which the checks here must beat.
void FrontDoorTest::boundsUnfinishedHeadsByTheAddressAProxyNames() {
    ServerOptions options;
    options.trustedProxies = {QHostAddress::parseSubnet("127.0.0.0/8")};
    options.maxPendingHeads = 32; // one address: 2
    Incoming incoming(options);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 2; ++i)
        held.push_back(holdHead(proxyV2(0xc0000207)));
    // The held links may be read after the next one: it is tried until they count.
    const auto third = [] {
        QTcpSocket socket;
        return statusOf(socket, proxyV2(0xc0000207) + upgrade({}));
    };
    QTRY_COMPARE_WITH_TIMEOUT(third(), 503, 1500);
    QVERIFY2(log().contains("Connection from 192.0.2.7 refused: too many unfinished requests "
                            "from this address"),
             qPrintable(log().join('\n')));
    QTcpSocket other;
    QCOMPARE(statusOf(other, proxyV2(0xc6336404) + upgrade({})), 101);
}

// Heads from many clients fill the door: this host's own health checks and scrapes are still
// answered, from a reserve that a client behind a proxy on this host cannot take.
void FrontDoorTest::keepsRoomForThisHostsOwnChecksWhenHeadsFillTheDoor() {
    ServerOptions options;
    options.trustedProxies = {QHostAddress::parseSubnet("127.0.0.0/8")};
    options.maxPendingHeads = 4; // one address: 1, and a reserve of 1
    Incoming incoming(options);
    const quint64 accepted = metrics().connectionsAccepted;
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (quint32 client = 0xc0000201; client <= 0xc0000204; ++client)
        held.push_back(holdHead(proxyV2(client)));
    QTRY_COMPARE_WITH_TIMEOUT(metrics().connectionsAccepted, accepted + 4, 1500);
    QTcpSocket scrape;
    QCOMPARE(statusOf(scrape, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), 200);
    QTcpSocket newcomer;
    QCOMPARE(statusOf(newcomer, proxyV2(0xc6336404) + upgrade({})), 503);
}

QTEST_MAIN(FrontDoorTest)
#include "frontdoor_test.moc"
