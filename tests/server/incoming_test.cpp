#include "incoming.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The connection manager hosted in the test process, so that the test decides when the event
// loop may write to the network.
class IncomingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dropsAClientThatStopsReading();
    void sendingToAnUnknownIdOnlyLogs();

private:
    QStringList log() const;
    QTemporaryDir directory;
};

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
    Incoming incoming(10001);
    QSignalSpy joined(&incoming, &Incoming::newPlayer);
    QSignalSpy lost(&incoming, &Incoming::lostPlayer);

    // A client that completes the opening handshake and then never reads again.
    QTcpSocket client;
    client.connectToHost("127.0.0.1", 10001);
    QVERIFY(client.waitForConnected());
    client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:10001\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n");
    QTRY_COMPARE(joined.size(), 1);
    const PlayerId id = joined.first().first().value<PlayerId>();

    // One large message is never held against a client by itself…
    const QString large(5 * 1024 * 1024, u'x');
    incoming.sendPlayerData(id, large);
    incoming.sendPlayerData(id, large);
    QVERIFY(!log().contains(QString("Player %1 dropped for not reading").arg(id)));
    // …but a backlog past the bound is, and the connection then ends like any other.
    incoming.sendPlayerData(id, "({serverMessage:'Press space to restart'})");
    QVERIFY(log().contains(QString("Player %1 dropped for not reading").arg(id)));
    QVERIFY(lost.isEmpty());
    QTRY_COMPARE(lost.size(), 1);
    QCOMPARE(lost.first().first().value<PlayerId>(), id);
    QCOMPARE(log().count(QString("Player %1 disconnected").arg(id)), 1);
}

void IncomingTest::sendingToAnUnknownIdOnlyLogs() {
    Incoming incoming(10001);
    incoming.sendPlayerData(999, "({playerDisconnected:5})");
    QVERIFY(log().contains("Server to player 999: ({playerDisconnected:5})"));
}

QTEST_MAIN(IncomingTest)
#include "incoming_test.moc"
