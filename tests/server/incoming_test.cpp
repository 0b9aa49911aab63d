#include "network/incoming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

// The connection manager hosted in the test process, so that the test decides when the event
// loop may write to the network and how fast the client reads.
class IncomingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dropsAClientThatStopsReading();
    void aSlowReaderGetsAHugeSnapshotAndPlaysOn();
    void aClientThatNeverReadsItsSnapshotIsDropped_data();
    void aClientThatNeverReadsItsSnapshotIsDropped();
    void sendingToAnUnknownIdLogsNothing();

private:
    QStringList log() const;
    QTemporaryDir directory;
};

namespace {

const QByteArray upgradeHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1:10001\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\n\r\n";

// Takes one whole unmasked server frame's payload off the front of `bytes`, if it is all there.
std::optional<QByteArray> takeFrame(QByteArray& bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    qint64 length = data[1] & 0x7f;
    qsizetype header = 2;
    if (length == 126) {
        header = 4;
        length = bytes.size() < header ? -1 : qFromBigEndian<quint16>(data + 2);
    } else if (length == 127) {
        header = 10;
        length = bytes.size() < header ? -1 : qint64(qFromBigEndian<quint64>(data + 2));
    }
    if (length < 0 || bytes.size() < header + length)
        return std::nullopt;
    QByteArray payload = bytes.mid(header, length);
    bytes.remove(0, header + length);
    return payload;
}

// The connection manager with its signals watched, and one raw client that reads only what the
// test lets it: Qt stops reading from the link once the client's read buffer is full.
struct HostedConnection {
    HostedConnection(int maxLagMs, qint64 clientReadBuffer)
        : HostedConnection(optionsWithLag(maxLagMs), clientReadBuffer) {}

    HostedConnection(const ServerOptions& options, qint64 clientReadBuffer)
        : incoming(options)
        , joined(&incoming, &Incoming::newPlayer)
        , lost(&incoming, &Incoming::lostPlayer) {
        client.setReadBufferSize(clientReadBuffer);
        client.connectToHost("127.0.0.1", 10001);
    }

    // Completes the opening handshake; the new player's id, or 0.
    PlayerId join() {
        if (!client.waitForConnected())
            return 0;
        client.write(upgradeHead);
        return QTest::qWaitFor([this] { return !joined.isEmpty(); })
                   ? joined.first().first().value<PlayerId>()
                   : 0;
    }

    static ServerOptions optionsWithLag(int maxLagMs) {
        ServerOptions options;
        options.maxLagMs = maxLagMs;
        return options;
    }

    Incoming incoming;
    QSignalSpy joined;
    QSignalSpy lost;
    QTcpSocket client;
};

} // namespace

void IncomingTest::initTestCase() {
    QVERIFY(QDir::setCurrent(directory.path()));
}

QStringList IncomingTest::log() const {
    QFile file(directory.filePath("grellow.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    for (const QByteArray& line : file.readAll().split('\n'))
        messages << QString::fromUtf8(line.mid(20));
    return messages;
}

void IncomingTest::dropsAClientThatStopsReading() {
    // A client that completes the opening handshake and then never reads again.
    HostedConnection hosted(200, 4096);
    const PlayerId id = hosted.join();
    QVERIFY(id > 0);
    Incoming& incoming = hosted.incoming;
    QSignalSpy& lost = hosted.lost;

    // However much waits, a client is not judged by size… (more than the kernel's buffers on
    // both ends of a loopback link hold, so that some of it stays queued)
    const QString large(10 * 1024 * 1024, u'x');
    for (int i = 0; i < 4; ++i)
        incoming.sendPlayerData(id, large);
    const QString dropped = QString("Player %1 dropped for not reading").arg(id);
    QVERIFY(!log().contains(dropped));
    // …but by how long its oldest message has waited, and it then ends like any other.
    QTest::qWait(400);
    incoming.sendPlayerData(id, "({serverMessage:'Press space to restart'})");
    QVERIFY(log().contains(dropped));
    QVERIFY(lost.isEmpty());
    QTRY_COMPARE(lost.size(), 1);
    QCOMPARE(lost.first().first().value<PlayerId>(), id);
    QCOMPARE(log().count(QString("Player %1 disconnected").arg(id)), 1);
}

// A newcomer to a big world reads its snapshot for seconds while the game goes on; that is never
// held against it, and the updates queued behind the snapshot follow it whole and in order.
void IncomingTest::aSlowReaderGetsAHugeSnapshotAndPlaysOn() {
    HostedConnection hosted(500, 64 * 1024);
    const PlayerId id = hosted.join();
    QVERIFY(id > 0);
    Incoming& incoming = hosted.incoming;
    QSignalSpy& lost = hosted.lost;
    QTcpSocket& client = hosted.client;

    const QByteArray piece(1024 * 1024, 'p');
    const QList<QByteArray> snapshot(20, piece);
    incoming.sendPlayerPieces(id, snapshot);

    // The client reads 8 MB a second while an update goes out every 29 ms.
    constexpr qint64 bytesPerMs = 8 * 1000;
    QByteArray received;
    QList<QByteArray> messages;
    QElapsedTimer clock;
    clock.start();
    int updates = 0;
    qint64 nextUpdateMs = 0;
    qint64 taken = 0;
    while (messages.size() < 10 && clock.elapsed() < 20000) {
        QTest::qWait(5);
        if (clock.elapsed() >= nextUpdateMs) {
            incoming.sendPlayerData(id, QStringLiteral("({update:%1})").arg(++updates));
            nextUpdateMs += 29;
        }
        const qint64 allowed = clock.elapsed() * bytesPerMs + 1024;
        const qint64 chunk = std::min<qint64>(client.bytesAvailable(), allowed - taken);
        if (chunk > 0) {
            received += client.read(chunk);
            taken += chunk;
        }
        if (messages.isEmpty() && received.startsWith("HTTP/1.1 101"))
            received.remove(0, received.indexOf("\r\n\r\n") + 4);
        while (std::optional<QByteArray> payload = takeFrame(received))
            messages.append(*payload);
    }
    QVERIFY(lost.isEmpty());
    QVERIFY(!log().contains(QString("Player %1 dropped for not reading").arg(id)));
    QVERIFY(messages.size() >= 10);
    QCOMPARE(messages[0], QByteArray("({clientPlayerId:%1})").replace("%1", QByteArray::number(id)));
    QCOMPARE(messages[1], snapshot.join());
    for (int i = 2; i < messages.size(); ++i)
        QCOMPARE(messages[i], "({update:" + QByteArray::number(i - 1) + "})");
}

void IncomingTest::aClientThatNeverReadsItsSnapshotIsDropped_data() {
    QTest::addColumn<qint64>("minimumRate");
    QTest::addColumn<qint64>("maximumBehind");
    QTest::addColumn<int>("keptAtLeastMs"); // before this it is not judged
    // 20 MB at 20 MB/s is a second to read, then the lag of 200 ms.
    QTest::addRow("slower than the minimum rate") << qint64(20'000'000) << qint64(1 << 30) << 1000;
    // At 1 KiB an update, 29 ms apart, 64 KiB fill up in about two seconds.
    QTest::addRow("too much behind it") << qint64(1) << qint64(64 * 1024) << 1000;
}

// Nothing else holds such a client to account while its snapshot is at the front of its queue:
// the snapshot has its own time and bytes.
void IncomingTest::aClientThatNeverReadsItsSnapshotIsDropped() {
    QFETCH(qint64, minimumRate);
    QFETCH(qint64, maximumBehind);
    QFETCH(int, keptAtLeastMs);
    ServerOptions options;
    options.maxLagMs = 200;
    options.minSnapshotBytesPerSecond = minimumRate;
    options.maxBytesBehindSnapshot = maximumBehind;
    HostedConnection hosted(options, 4096);
    const PlayerId id = hosted.join();
    QVERIFY(id > 0);
    hosted.incoming.sendPlayerPieces(id, QList<QByteArray>(20, QByteArray(1'000'000, 'p')));

    const QString update = QString(1024, u'u');
    QElapsedTimer clock;
    clock.start();
    // The log holds the snapshot's line of 20 MB: it is read once, at the end.
    while (hosted.lost.isEmpty() && clock.elapsed() < 10000) {
        hosted.incoming.sendPlayerData(id, QString(update).replace(0, 1, u'v'));
        QTest::qWait(29);
    }
    QVERIFY2(!hosted.lost.isEmpty(), "never dropped");
    QVERIFY2(clock.elapsed() >= keptAtLeastMs, "dropped too early");
    QVERIFY(log().contains(QString("Player %1 dropped for not reading").arg(id)));
}

// Only what is sent is logged: a player whose connection has gone gets no line.
void IncomingTest::sendingToAnUnknownIdLogsNothing() {
    Incoming incoming(ServerOptions{});
    incoming.sendPlayerData(999, "({playerDisconnected:5})");
    QVERIFY(!log().contains("Server to player 999"));
}

QTEST_MAIN(IncomingTest)
#include "incoming_test.moc"
