/*
 * Runs the real server for each test function, and for each data row, talking to it on port 10001
 * through TestClient or through raw sockets for HTTP and close frames. init makes a new
 * ServerProcess, and cleanup deletes it, which kills a server still running. Each test therefore
 * starts with an empty log and player numbers from 1. Assertions read the server's log messages,
 * its standard output and error, its exit status, and what the sockets receive.
 */
#include "serverprocess.h"
#include "testclient.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <csignal>

namespace {

// Whether the wanted messages appear in the log in this order (other lines may stand between).
bool appearInOrder(const QStringList& log, const QStringList& wanted) {
    // next counts the wanted lines matched so far, and each log line advances it by at most one.
    // For a log {a, x, b} and wanted {a, b}: a gives 1, x is skipped, b gives 2, which equals the
    // size. Wanting {a, a} needs two separate a lines.
    qsizetype next = 0;
    for (const QString& line : log) {
        if (next < wanted.size() && line == wanted[next])
            ++next;
    }
    return next == wanted.size();
}

// A client on a raw socket that reads the server's frames until the close frame and returns its
// status (0 if the link ended without one). Qt's own WebSocket client does not know 1012 and
// reports it as a protocol error.
quint16 closeStatusAfterUpgrade(QTcpSocket& socket) {
    QByteArray bytes;
    // Polls for up to 20 seconds until the server has closed the link, collecting bytes as they
    // come; a final read catches those that arrived along with the disconnect.
    const bool ended = QTest::qWaitFor(
        [&] {
            bytes += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    bytes += socket.readAll();
    if (!ended)
        return 0;
    // Frames begin after the blank line that ends the 101 handshake.
    qsizetype at = bytes.indexOf("\r\n\r\n");
    if (at < 0)
        return 0;
    at += 4;
    // A frame header needs at least two bytes.
    while (at + 2 <= bytes.size()) {
        const auto opcode = quint8(bytes[at]) & 0x0f;
        // No mask key is skipped, as server frames are unmasked, so the header is 2, 4 or 10
        // bytes.
        qint64 length = quint8(bytes[at + 1]) & 0x7f;
        qsizetype header = 2;
        // For 126 the length follows in two bytes: 0x7e 0x01 0x00 gives 256 with a four-byte
        // header. For 127 it follows in eight bytes.
        if (length == 126) {
            length = (quint8(bytes[at + 2]) << 8) | quint8(bytes[at + 3]);
            header = 4;
        } else if (length == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | quint8(bytes[at + 2 + i]);
            header = 10;
        }
        // The status is the first two payload bytes, big-endian; a close frame with a shorter
        // payload carries none, and the walk goes on.
        if (opcode == 0x8 && length >= 2)
            return quint16((quint8(bytes[at + header]) << 8) | quint8(bytes[at + header + 1]));
        // Moves past the whole frame to the next header.
        at += header + length;
    }
    return 0;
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
    void stopsInOrder_data();
    void stopsInOrder();
    void endsWhenItCannotListen();

private:
    // Held by pointer so that init and cleanup can make and destroy one server per test.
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
    // Ids are not reused: after player 1 leaves, the next player gets 3, not 1.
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
    // Ending the server writes "Stopped listening" into the log before it is read.
    QVERIFY(server->terminate());

    const QStringList log = server->logMessages();
    QVERIFY2(appearInOrder(log, {"Server is listening on port 10001 at all TCP devices",
                                 "Client connected from 127.0.0.1",
                                 "Server to player 1: ({clientPlayerId:1})", "Player 1: leftdown",
                                 "Player 1 disconnected", "Stopped listening"}),
             qPrintable(log.join('\n')));
    // Tools that follow a player read its address from the line before the welcome's.
    QCOMPARE(log.value(log.indexOf("Client connected from 127.0.0.1") + 1),
             QString("Server to player 1: ({clientPlayerId:1})"));
    // Exactly once, although the close frame and the end of the TCP link both arrive.
    QCOMPARE(log.count("Player 1 disconnected"), 1);
    QCOMPARE(log.last(), QString("Stopped listening"));
    // Every raw log line must start with the stamp that logMessages cuts off, followed by a
    // non-blank character.
    static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\S");
    for (const QString& line : server->logLines())
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    // Joins and leaves also go to standard output, apart from the log.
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
    // Carriage returns and line feeds are written as backslash escapes, so one message stays on
    // one log line.
    QTest::newRow("line break") << "a\nb\r\n"
                                << "Player 1: a\\nb\\r\\n";
    // A typed backslash is doubled and a bell becomes \x07, so the player's four characters "\x07"
    // are logged as "\\x07" and the real bell as "\x07", and the two stay apart.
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
    // Waiting for "end" is enough only if messages are logged in the order sent, so the text sent
    // before it is already logged.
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
    // A single 64 KiB message; the server drops the link, and no part of the text reaches the log.
    client.send(QString(64 * 1024, u'a'));
    QVERIFY(client.waitForDisconnected());
    QTRY_VERIFY(server->logMessages().contains("Player 1 disconnected"));
    QVERIFY(server->logMessages().filter("Player 1: a").isEmpty());
}

void SpineTest::servesThePageWithoutAPlayer() {
    QVERIFY(server->start());
    QTcpSocket socket;
    // A plain HTTP request on the same port that players use.
    socket.connectToHost("127.0.0.1", 10001);
    QVERIFY(socket.waitForConnected());
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The server closes after answering, so by the time the socket is unconnected the whole answer
    // can be read.
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    const QByteArray answer = socket.readAll();
    QVERIFY(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(answer.contains("<canvas"));
    // A page request gets its own log line, and no player line and no standard output.
    QVERIFY(server->logMessages().contains("Page request from 127.0.0.1: GET / HTTP/1.1 200"));
    QVERIFY(server->logMessages().filter("Client connected").isEmpty());
    QVERIFY(server->standardOutput().isEmpty());
}

void SpineTest::closesRequestHeadsOutOfBounds_data() {
    QTest::addColumn<QByteArray>("sent");
    // A 16 KiB header with no end exceeds the 8 KiB bound.
    QTest::newRow("oversized") << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(16 * 1024, 'x');
    // The head never gets its blank line, so only the time limit can end it.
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
    // The link is dropped without any answer.
    QVERIFY(socket.readAll().isEmpty());
    QVERIFY(server->logMessages().filter("Client connected").isEmpty());
}

void SpineTest::stopsInOrder_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("closeCode");
    QTest::addColumn<QString>("reason");
    // Each signal maps to its own close status and the reason logged with it.
    QTest::addRow("SIGTERM: coming back") << int(SIGTERM) << 1012 << "service restart";
    QTest::addRow("SIGQUIT: going away") << int(SIGQUIT) << 1001 << "going away";
}

// A planned stop is no crash: every player is told with a close frame, which lets the page come
// back by itself, and the log says how many were cut.
void SpineTest::stopsInOrder() {
    QFETCH(int, signal);
    QFETCH(int, closeCode);
    QFETCH(QString, reason);
    QVERIFY(server->start());
    // The upgrade request is written by hand, and the frames are read back through
    // closeStatusAfterUpgrade.
    QTcpSocket players[2];
    for (QTcpSocket& player : players) {
        player.connectToHost("127.0.0.1", 10001);
        QVERIFY(player.waitForConnected());
        player.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n");
    }
    // The join line is accepted from either the log or standard output.
    QTRY_VERIFY(server->logMessages().contains("Player 2 joined") ||
                server->standardOutput().contains("Player 2 joined"));
    ::kill(static_cast<pid_t>(server->process().processId()), signal);
    for (QTcpSocket& player : players)
        QCOMPARE(int(closeStatusAfterUpgrade(player)), closeCode);
    QTRY_COMPARE_WITH_TIMEOUT(server->process().state(), QProcess::NotRunning, 20000);
    QCOMPARE(server->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(server->process().exitCode(), 0);
    // Being cut is not leaving: no per-player line.
    const QStringList log = server->logMessages();
    // The last two log lines are the count of players cut, with the status and reason, and then
    // the stop.
    QCOMPARE(log.mid(log.size() - 2),
             QStringList({QString("Stopping: 2 players cut with status %1 (%2)").arg(closeCode).arg(reason),
                          "Stopped listening"}));
    QVERIFY(!log.contains("Player 1 disconnected"));
    QVERIFY(!server->standardOutput().contains("Player 1 left"));
}

// Without a display nobody sees the error: the server ends, with a status a service manager
// acts on.
void SpineTest::endsWhenItCannotListen() {
    QTcpServer squatter;
    // Holds port 10001 on IPv4 so that the server's own listen fails.
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 10001));
    // start still returns true, since the failure itself is written to the log.
    QVERIFY(server->start());
    QTRY_COMPARE_WITH_TIMEOUT(server->process().state(), QProcess::NotRunning, 20000);
    QCOMPARE(server->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(server->process().exitCode(), 1);
    QTRY_VERIFY(server->standardError().contains("QWsServer error"));
    // The log holds exactly these two messages and nothing else.
    QCOMPARE(server->logMessages(),
             QStringList({"Error: Can't launch server", "Stopped listening"}));
}

// Uses a core application without a GUI, giving the event loop that sockets and the QTRY waits
// need.
QTEST_GUILESS_MAIN(SpineTest)
#include "spine_test.moc"
