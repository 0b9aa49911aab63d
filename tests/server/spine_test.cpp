#include "serverprocess.h"
#include "testclient.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Whether the wanted messages appear in the log in this order (other lines may stand between).
bool appearInOrder(const QStringList& log, const QStringList& wanted) {
    qsizetype next = 0;
    for (const QString& line : log) {
        if (next < wanted.size() && line == wanted[next])
            ++next;
    }
    return next == wanted.size();
}

} // namespace

class SpineTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void welcomesEachConnectionWithAFreshId();
    void logsAConnectionFromStartToEnd();
    void logsPlayerTextOnOneLine_data();
    void logsPlayerTextOnOneLine();
    void closesAConnectionThatSendsTooMuch();
    void servesThePageWithoutAPlayer();
    void closesRequestHeadsOutOfBounds_data();
    void closesRequestHeadsOutOfBounds();
    void stopsCleanlyOnSigterm();
    void reportsATakenPort();

private:
    ServerProcess* server = nullptr;
};

void SpineTest::init() {
    server = new ServerProcess;
}

void SpineTest::cleanup() {
    delete server;
    server = nullptr;
}

void SpineTest::welcomesEachConnectionWithAFreshId() {
    QVERIFY(server->start());
    TestClient first, second;
    QVERIFY(first.connectToServer());
    QTRY_VERIFY(!first.messages.isEmpty());
    QCOMPARE(first.messages.first(), QString("({clientPlayerId:1})"));
    QVERIFY(second.connectToServer());
    QTRY_VERIFY(!second.messages.isEmpty());
    QCOMPARE(second.messages.first(), QString("({clientPlayerId:2})"));

    first.close();
    QVERIFY(first.waitForDisconnected());
    TestClient again;
    QVERIFY(again.connectToServer());
    QTRY_VERIFY(!again.messages.isEmpty());
    QCOMPARE(again.messages.first(), QString("({clientPlayerId:3})"));
}

void SpineTest::logsAConnectionFromStartToEnd() {
    QVERIFY(server->start());
    TestClient client;
    QVERIFY(client.connectToServer());
    client.send("leftdown");
    QTRY_VERIFY(server->logMessages().contains("Player 1: leftdown"));
    // A close frame and the end of the TCP link both report the end; only one may count.
    client.close();
    QVERIFY(client.waitForDisconnected());
    QTRY_VERIFY(server->logMessages().contains("Player 1 disconnected"));
    QVERIFY(server->terminate());

    const QStringList log = server->logMessages();
    QVERIFY2(appearInOrder(log, {"Server is listening on port 10001 at all TCP devices",
                                 "Client connected from 127.0.0.1",
                                 "Server to player 1: ({clientPlayerId:1})", "Player 1: leftdown",
                                 "Player 1 disconnected", "Stopped listening"}),
             qPrintable(log.join('\n')));
    QCOMPARE(log.count("Player 1 disconnected"), 1);
    QCOMPARE(log.last(), QString("Stopped listening"));
    static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\S");
    for (const QString& line : server->logLines())
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    QVERIFY(
        appearInOrder(server->standardOutput().split('\n'), {"Player 1 joined", "Player 1 left"}));
}

void SpineTest::logsPlayerTextOnOneLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("command") << "rightup"
                             << "Player 1: rightup";
    QTest::newRow("marker in text") << "hi %1"
                                    << "Player 1: hi %1";
    QTest::newRow("line break") << "a\nb\r\n"
                                << "Player 1: a\\nb\\r\\n";
    QTest::newRow("backslash and bell") << "\\x07\a"
                                        << "Player 1: \\\\x07\\x07";
    QTest::newRow("blanks kept") << " leftdown "
                                 << "Player 1:  leftdown ";
}

void SpineTest::logsPlayerTextOnOneLine() {
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QVERIFY(server->start());
    TestClient client;
    QVERIFY(client.connectToServer());
    client.send(QString());
    client.send(text);
    client.send("end");
    QTRY_VERIFY(server->logMessages().contains("Player 1: end"));

    const QStringList log = server->logMessages();
    const qsizetype welcome = log.indexOf("Server to player 1: ({clientPlayerId:1})");
    // The empty message leaves no trace: the text is the next thing the player said.
    const QStringList said = log.mid(welcome).filter(QRegularExpression("^Player 1:"));
    QCOMPARE(said, QStringList({logged, "Player 1: end"}));
}

void SpineTest::closesAConnectionThatSendsTooMuch() {
    QVERIFY(server->start());
    TestClient client;
    QVERIFY(client.connectToServer());
    client.send(QString(64 * 1024, u'a'));
    QVERIFY(client.waitForDisconnected());
    QTRY_VERIFY(server->logMessages().contains("Player 1 disconnected"));
    QVERIFY(server->logMessages().filter("Player 1: a").isEmpty());
}

void SpineTest::servesThePageWithoutAPlayer() {
    QVERIFY(server->start());
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", 10001);
    QVERIFY(socket.waitForConnected());
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    const QByteArray answer = socket.readAll();
    QVERIFY(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(answer.contains("<canvas"));
    QVERIFY(server->logMessages().contains("Page request from 127.0.0.1: GET / HTTP/1.1 200"));
    QVERIFY(server->logMessages().filter("Client connected").isEmpty());
    QVERIFY(server->standardOutput().isEmpty());
}

void SpineTest::closesRequestHeadsOutOfBounds_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("oversized") << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(16 * 1024, 'x');
    QTest::newRow("never finished") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    QTest::newRow("silent") << QByteArray();
}

void SpineTest::closesRequestHeadsOutOfBounds() {
    QFETCH(QByteArray, sent);
    QVERIFY(server->start());
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", 10001);
    QVERIFY(socket.waitForConnected());
    socket.write(sent);
    // The head must be complete within 5 seconds and 8 KiB.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 15000);
    QVERIFY(socket.readAll().isEmpty());
    QVERIFY(server->logMessages().filter("Client connected").isEmpty());
}

void SpineTest::stopsCleanlyOnSigterm() {
    QVERIFY(server->start());
    TestClient client;
    QVERIFY(client.connectToServer());
    QTRY_VERIFY(!client.messages.isEmpty());
    QVERIFY(server->terminate());
    // Shutting down is not leaving: no per-player line.
    const QStringList log = server->logMessages();
    QCOMPARE(log.last(), QString("Stopped listening"));
    QVERIFY(!log.contains("Player 1 disconnected"));
    QVERIFY(!server->standardOutput().contains("Player 1 left"));
}

void SpineTest::reportsATakenPort() {
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 10001));
    QVERIFY(server->start());
    QCOMPARE(server->logMessages().first(), QString("Error: Can't launch server"));
    QTRY_VERIFY(server->standardError().contains("QWsServer error"));
    // The server carries on without clients.
    QTest::qWait(300);
    QCOMPARE(server->process().state(), QProcess::Running);
    QVERIFY(server->terminate());
    QCOMPARE(server->logMessages(),
             QStringList({"Error: Can't launch server", "Stopped listening"}));
}

QTEST_GUILESS_MAIN(SpineTest)
#include "spine_test.moc"
