#include "worldlist.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Which world the lobby sends a player to, from what the worlds last said and the seats handed
// out since.
class ChoosingTest : public QObject {
    Q_OBJECT

private slots:
    void chooses_data();
    void chooses();
    void countsSeatsBetweenAnswers();
};

namespace {

// name:players/capacity, then flags: r ready, x refused since its answer, +N seats handed out.
WorldRoom room(const QString& text) {
    const QStringList parts = text.split(u' ');
    const QStringList head = parts[0].split(u':');
    const QStringList figures = head[1].split(u'/');
    WorldRoom world;
    world.name = head[0];
    world.players = figures[0].toLongLong();
    world.capacity = figures[1].toLongLong();
    for (const QString& flag : parts.mid(1)) {
        if (flag == u"r")
            world.ready = true;
        else if (flag == u"x")
            world.refusedSinceAnswer = true;
        else
            world.seatsHandedOut = flag.toLongLong();
    }
    return world;
}

} // namespace

void ChoosingTest::chooses_data() {
    QTest::addColumn<QStringList>("worlds");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("chosen"); // empty: every world is full
    QTest::addColumn<QString>("notice");
    const auto row = [](const char* label, const QStringList& worlds, const QString& asked,
                        const QString& chosen, const QString& notice) {
        QTest::addRow("%s", label) << worlds << asked << chosen << notice;
    };
    row("the fullest with room", {"a:3/20 r", "b:12/20 r", "c:0/20 r"}, "", "b", "");
    row("seats handed out count as players", {"a:3/20 r +10", "b:12/20 r"}, "", "a", "");
    row("a tie goes to the first", {"a:5/20 r", "b:5/20 r"}, "", "a", "");
    row("full by players", {"a:20/20 r", "b:1/20 r"}, "", "b", "");
    row("full by seats handed out", {"a:15/20 r +5", "b:1/20 r"}, "", "b", "");
    row("refused since its answer", {"a:15/20 r x", "b:1/20 r"}, "", "b", "");
    row("not ready", {"a:15/20", "b:1/20 r"}, "", "b", "");
    row("no cap of its own", {"a:500/0 r"}, "", "a", "");
    row("every world full", {"a:20/20 r", "b:19/20 r +1", "c:0/20"}, "", "", "");
    row("no worlds", {}, "", "", "");
    row("a friend's world with room", {"a:3/20 r", "b:12/20 r"}, "a", "a", "");
    row("a friend's world full", {"a:20/20", "b:12/20 r"}, "a", "b", "World a is full");
    row("a friend's world refused", {"a:3/20 r x", "b:12/20 r"}, "a", "b", "World a is full");
    row("a friend's world stopped", {"a:0/20", "b:12/20 r"}, "a", "b", "World a is not running");
    row("a world never heard of", {"b:12/20 r"}, "zz", "b", "World zz is not running");
    row("a name that is no world's is not repeated", {"b:12/20 r"}, "<b>hi</b>", "b",
        "That world is not running");
    row("a friend's world full and every other too", {"a:20/20", "b:20/20"}, "a", "",
        "World a is full");
}

void ChoosingTest::chooses() {
    QFETCH(QStringList, worlds);
    QFETCH(QString, asked);
    QFETCH(QString, chosen);
    QFETCH(QString, notice);
    std::vector<WorldRoom> rooms;
    for (const QString& world : worlds)
        rooms.push_back(room(world));
    const Choice choice = chooseWorld(rooms, asked);
    QCOMPARE(choice.world < 0 ? QString() : rooms[static_cast<size_t>(choice.world)].name, chosen);
    QCOMPARE(choice.notice, notice);
}

namespace {

// Two worlds' /status, answered from figures the test sets, as the worlds would.
class StatusStandIn : public QObject {
public:
    StatusStandIn() {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    const QByteArray world = head.mid(5, 1); // "GET /a/status"
                    ++asked[world];
                    const QByteArray body = answers.value(world);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                  body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    WorldAddress address(const char* name) const {
        const QString base = QStringLiteral("127.0.0.1:%1/%2/").arg(server.serverPort()).arg(name);
        return {name, QUrl("ws://" + base), QUrl("http://" + base + "status")};
    }

    QTcpServer server;
    QHash<QByteArray, QByteArray> answers;
    QHash<QByteArray, int> asked;
};

QString placeOne(WorldList& worlds, const QString& refused = {}) {
    QString chosen = QStringLiteral("not answered");
    worlds.place({}, refused, [&](const std::optional<Placement>& placement) {
        chosen = placement ? placement->world : QString();
    });
    return chosen;
}

// Waits until both worlds have been asked twice more: the first of those answers has then been
// taken in.
void answerAgain(const StatusStandIn& standIn) {
    const int a = standIn.asked.value("a");
    const int b = standIn.asked.value("b");
    QTRY_VERIFY_WITH_TIMEOUT(standIn.asked.value("a") > a + 1 && standIn.asked.value("b") > b + 1,
                             5000);
}

} // namespace

// A burst of players between two answers fills a world exactly to its cap, then the next; an
// answer brings the counts back to what the worlds say, keeping the seats handed out after it
// was asked for.
void ChoosingTest::countsSeatsBetweenAnswers() {
    StatusStandIn standIn;
    standIn.answers["a"] = R"({"players":2,"capacity":5,"ready":true})";
    standIn.answers["b"] = R"({"players":0,"capacity":3,"ready":true})";
    WorldList worlds({standIn.address("a"), standIn.address("b")});
    QSignalSpy firstRound(&worlds, &WorldList::firstRoundDone);
    QVERIFY(firstRound.wait(5000));

    QStringList burst;
    for (int i = 0; i < 7; ++i)
        burst << placeOne(worlds);
    QCOMPARE(burst, QStringList({"a", "a", "a", "b", "b", "b", ""}));

    // Every player sent to a has arrived, two of the three sent to b: b's answer takes back the
    // seats handed out before it was asked for, and the one player on the way is lost track of.
    standIn.answers["a"] = R"({"players":5,"capacity":5,"ready":false})";
    standIn.answers["b"] = R"({"players":2,"capacity":3,"ready":true})";
    answerAgain(standIn);
    QCOMPARE(placeOne(worlds), QString("b"));
    QCOMPARE(placeOne(worlds), QString());

    // A player a turned away as full goes elsewhere even while a's figures say it has room,
    // until a answers again.
    standIn.answers["a"] = R"({"players":0,"capacity":5,"ready":true})";
    standIn.answers["b"] = R"({"players":1,"capacity":3,"ready":true})";
    answerAgain(standIn);
    QCOMPARE(placeOne(worlds, "a"), QString("b"));
    QCOMPARE(placeOne(worlds), QString("b"));
    QCOMPARE(placeOne(worlds), QString());
    standIn.answers["b"] = R"({"players":3,"capacity":3,"ready":false})";
    answerAgain(standIn);
    QCOMPARE(placeOne(worlds), QString("a"));

    // A world that no longer answers as a world takes nobody.
    standIn.answers["a"] = "not json";
    standIn.answers["b"] = R"({"players":1,"capacity":3,"ready":true})";
    answerAgain(standIn);
    QCOMPARE(placeOne(worlds), QString("b"));
}

QTEST_GUILESS_MAIN(ChoosingTest)
#include "choosing_test.moc"
