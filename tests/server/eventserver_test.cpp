#include "httpget.h"
#include "serverprocess.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <memory>
#include <vector>

// The event protocol against the real executable: who gets it, what a malformed message costs
// its sender, and what the log says.
class EventServerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void theSubprotocolDecides_data();
    void theSubprotocolDecides();
    void malformedMessagesCloseTheConnection_data();
    void malformedMessagesCloseTheConnection();
    void refusedNamesLeaveTheNumber_data();
    void refusedNamesLeaveTheNumber();
    void logsEachStepOnceAndNamesEscaped();
    void joinsWithinASecondShareOneWorldState();
    void aNewWorldEndsTheSharedWorldState();
    void aMassLeaveLogsEachLeaveOnce();

private:
    std::unique_ptr<ServerProcess> server;
};

namespace {

// A client that offers subprotocols and keeps every message it receives.
struct Client {
    explicit Client(const QStringList& subprotocols) {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& m) { binary << m; });
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& m) { text << m; });
        QWebSocketHandshakeOptions options;
        options.setSubprotocols(subprotocols);
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:10001/")), options);
        opened = connected.wait(10000);
    }
    bool waitForDisconnected() {
        QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
        return socket.state() == QAbstractSocket::UnconnectedState || disconnected.wait(10000);
    }

    QWebSocket socket;
    QList<QByteArray> binary;
    QStringList text;
    bool opened = false;
};

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

QByteArray metricsPage() {
    return httpGet(QUrl("http://127.0.0.1:10001/metrics")).body;
}

} // namespace

void EventServerTest::init() {
    server = std::make_unique<ServerProcess>();
    QVERIFY(server->start());
}

void EventServerTest::cleanup() {
    server.reset();
}

void EventServerTest::theSubprotocolDecides_data() {
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("agreed");
    QTest::newRow("nothing") << QStringList() << QString();
    QTest::newRow("grellow.v1") << QStringList{"grellow.v1"} << QString("grellow.v1");
    QTest::newRow("among others") << QStringList{"chat", "grellow.v1"} << QString("grellow.v1");
    QTest::newRow("others only") << QStringList{"chat"} << QString();
    QTest::newRow("another version") << QStringList{"grellow.v2"} << QString();
}

void EventServerTest::theSubprotocolDecides() {
    QFETCH(QStringList, offered);
    QFETCH(QString, agreed);
    Client client(offered);
    QVERIFY(client.opened);
    QCOMPARE(client.socket.subprotocol(), agreed);
    if (agreed.isEmpty()) {
        QTRY_VERIFY(!client.text.isEmpty());
        QCOMPARE(client.text.first(), QString("({clientPlayerId:1})"));
        QTRY_VERIFY(client.text.size() >= 3); // the snapshot, then world updates
        QVERIFY(client.binary.isEmpty());
    } else {
        QTRY_VERIFY(client.binary.size() >= 3); // welcome, world state, steps
        QCOMPARE(client.binary[0].toHex(' '), bytes({1, 1, 1}).toHex(' '));
        QCOMPARE(client.binary[1].at(0), char(2));
        QCOMPARE(client.binary[2].at(0), char(3));
        QVERIFY(client.text.isEmpty());
    }
}

void EventServerTest::malformedMessagesCloseTheConnection_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << 1002 << "empty message";
    QTest::newRow("unknown type") << bytes({77}) << 1002 << "unknown message type 77";
    QTest::newRow("key cut short") << bytes({1}) << 1002 << "key message of 1 bytes";
    QTest::newRow("unknown key") << bytes({1, 9}) << 1002 << "unknown key 9";
    QTest::newRow("long ping") << bytes({4, 1, 2, 3, 4, 5}) << 1002 << "ping message of 6 bytes";
    QTest::newRow("name not UTF-8") << bytes({2, 0xc3}) << 1007 << "nickname not UTF-8";
    QTest::newRow("name of 65 bytes") << QByteArray(65, 'a').prepend('\x02') << 1007 << "nickname of 65 bytes";
}

void EventServerTest::malformedMessagesCloseTheConnection() {
    QFETCH(QByteArray, message);
    QFETCH(int, status);
    QFETCH(QString, reason);
    Client client({"grellow.v1"});
    QVERIFY(client.opened);
    QTRY_VERIFY(!client.binary.isEmpty());
    client.socket.sendBinaryMessage(message);
    QVERIFY(client.waitForDisconnected());
    QCOMPARE(int(client.socket.closeCode()), status);
    QTRY_VERIFY(server->logMessages().contains("Player 1 dropped for a protocol error: " + reason));
    QVERIFY(metricsPage().contains("grellow_clients_dropped_total{reason=\"protocol_error\"} 1\n"));
}

void EventServerTest::refusedNamesLeaveTheNumber_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("with a right-to-left override")
        << QByteArray("a\xe2\x80\xae" "b") << "nickname refused";
    QTest::newRow("17 characters") << QByteArray(17, 'a') << "nickname refused";
    QTest::newRow("unassigned character")
        << QByteArray("\xf3\xa0\x80\x80") << "nickname refused"; // U+E0000
    QTest::newRow("a lone grapheme joiner") << QByteArray("\xcd\x8f") << "nickname refused";
    QTest::newRow("a label of the page") << QByteArray("Player 2") << "nickname reserved";
}

// A name the server cannot show is not taken, and the player plays on under its number: the
// page may know characters that the server's Unicode tables do not.
void EventServerTest::refusedNamesLeaveTheNumber() {
    QFETCH(QByteArray, name);
    QFETCH(QString, reason);
    Client client({"grellow.v1"});
    QVERIFY(client.opened);
    QTRY_VERIFY(!client.binary.isEmpty());
    client.socket.sendBinaryMessage(name.prepend('\x02'));
    client.socket.sendBinaryMessage(bytes({1, 5}));
    QTRY_VERIFY(server->logMessages().contains("Player 1: spacedown"));
    QVERIFY(server->logMessages().contains("Player 1: " + reason + ", keeps its number"));
    QVERIFY(server->logMessages().filter("names 1").isEmpty());
    QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
}

// One line per step for every client of the event protocol, none of the per-player world update
// lines for them; a name once, in a line of its own before the step that shows it, escaped as the
// log escapes every client text.
void EventServerTest::logsEachStepOnceAndNamesEscaped() {
    Client first({"grellow.v1"}), second({"grellow.v1"});
    QVERIFY(first.opened && second.opened);
    QTRY_VERIFY(second.binary.size() >= 3);
    first.socket.sendBinaryMessage(QByteArray("\x02" "Zo\xc3\xab\\n"));
    first.socket.sendBinaryMessage(bytes({1, 5}));
    QTRY_VERIFY(!server->logMessages().filter("names 1").isEmpty());
    QVERIFY(server->terminate());

    const QStringList log = server->logMessages();
    const qsizetype named = log.indexOf(QString::fromUtf8("Player 1 is now called \"Zoë\\\\n\""));
    QVERIFY(named >= 0);
    QVERIFY(log.contains("Player 1: nickname"));
    QVERIFY(log.contains("Player 1: spacedown"));
    QVERIFY2(log.value(named + 1).contains(QStringLiteral(": names 1; respawns 1 at ")),
             qPrintable(log.value(named + 1)));
    QCOMPARE(log.filter(QString::fromUtf8("Zoë")).size(), 1);
    QVERIFY(log.filter("Server to player 1: ({").isEmpty());
    QVERIFY(log.filter("Server to player 2: ({").isEmpty());
    const QStringList steps = log.filter("Server to event players: Step ");
    QVERIFY(steps.size() >= 2);
    for (qsizetype i = 1; i < steps.size(); ++i)
        QVERIFY2(steps[i].section(' ', 5, 5) != steps[i - 1].section(' ', 5, 5), qPrintable(steps[i]));
}

// A world state made for one join serves the joins of the next second, followed by the steps
// since, which the later client gets after it as they were sent to everybody.
void EventServerTest::joinsWithinASecondShareOneWorldState() {
    Client first({"grellow.v1"});
    QVERIFY(first.opened);
    QTRY_VERIFY(first.binary.size() >= 5);
    Client second({"grellow.v1"});
    QVERIFY(second.opened);
    QTRY_VERIFY(second.binary.size() >= 4);
    QCOMPARE(second.binary[1], first.binary[1]);
    // Then the steps the first client had after the world state, the same bytes.
    QCOMPARE(second.binary[2], first.binary[2]);
    QCOMPARE(second.binary[3], first.binary[3]);
    const QStringList lines = server->logMessages().filter("Server to player 2: [world state after step ");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QRegularExpression(", then the \\d+ steps since\\]$")),
             qPrintable(lines.first()));
}

// A world state shared before a new world began belongs to the old one, however recent, and
// even while a client that does not answer the close still gets the new world's steps.
void EventServerTest::aNewWorldEndsTheSharedWorldState() {
    server.reset();
    server = std::make_unique<ServerProcess>();
    server->process().setArguments({"--trail-point-ceiling", "5"});
    QVERIFY(server->start());
    QTcpSocket silent; // asks for the event protocol, then never reads nor answers
    silent.connectToHost(QHostAddress::LocalHost, 10001);
    QVERIFY(silent.waitForConnected(10000));
    silent.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:10001\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: grellow.v1\r\n\r\n");
    QVERIFY(silent.waitForBytesWritten(10000));
    QTRY_VERIFY(!server->logMessages().filter("Server to player 1: [world state").isEmpty());

    Client player({"grellow.v1"});
    QVERIFY(player.opened);
    QTRY_VERIFY(player.binary.size() >= 2);
    player.socket.sendBinaryMessage(bytes({1, 5}));
    // Once the player draws, the world is a few steps from its ceiling: a world state shared
    // from now on is still recent when the new world begins.
    QTRY_VERIFY_WITH_TIMEOUT(!server->logMessages().filter("trails 2:").isEmpty(), 10000);
    Client witness({"grellow.v1"});
    QVERIFY(witness.opened);
    QTRY_VERIFY(!server->logMessages().filter("New world: ").isEmpty());
    Client newcomer({"grellow.v1"});
    QVERIFY(newcomer.opened);
    QTRY_VERIFY(!server->logMessages().filter("Server to player 4: [world state").isEmpty());
    const QString line = server->logMessages().filter("Server to player 4: [world state").first();
    QVERIFY2(line.endsWith(" bytes]"), qPrintable(line));
}

// Between a connection's end and the announcement of the leave the world still lists the
// player; nothing sent meanwhile reaches it, so nothing is logged for it either. Otherwise each
// of n leaves at once would log a notice for each of the others: n² lines.
void EventServerTest::aMassLeaveLogsEachLeaveOnce() {
    constexpr int players = 60;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < players; ++i) {
        clients.push_back(std::make_unique<Client>(QStringList{"grellow.v1"}));
        QVERIFY(clients.back()->opened);
    }
    QTRY_VERIFY(clients.back()->binary.size() >= 2);
    const qsizetype before = server->logMessages().size();
    for (const auto& client : clients)
        client->socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(server->logMessages().filter(QRegularExpression("^Player \\d+ disconnected$")).size(),
                              players, 20000);

    const QStringList during = server->logMessages().mid(before);
    QCOMPARE(during.filter("Server to player ").size(), 0);
    QVERIFY2(during.size() - during.filter("Server to event players: ").size() <= 2 * players,
             qPrintable(QString::number(during.size())));
}

QTEST_MAIN(EventServerTest)
#include "eventserver_test.moc"
