#include "serverprocess.h"
#include "testclient.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QtMath>

namespace {

struct PlayerState {
    double x = 0;
    double y = 0;
    bool alive = false;
};

bool isWorldUpdate(const QString& message) {
    return message.startsWith("({players: [");
}

QMap<qint64, PlayerState> playersIn(const QString& worldUpdate) {
    static const QRegularExpression player(
        "\\{id:(\\d+),pos:\\[([^,\\]]+),([^\\]]+)\\],alive:(true|false),");
    QMap<qint64, PlayerState> players;
    for (const auto& match : player.globalMatch(worldUpdate))
        players.insert(match.captured(1).toLongLong(),
                       {match.captured(2).toDouble(), match.captured(3).toDouble(),
                        match.captured(4) == "true"});
    return players;
}

QStringList worldUpdatesAfter(const TestClient& client, qsizetype from) {
    QStringList updates;
    for (const QString& message : client.messages.mid(from))
        if (isWorldUpdate(message))
            updates << message;
    return updates;
}

} // namespace

// Two players over real WebSockets against the running executable.
class GameTest : public QObject {
    Q_OBJECT

private slots:
    void twoPlayersPlayAndOneLeaves();
    void aFullWorldStartsAfresh();
};

void GameTest::twoPlayersPlayAndOneLeaves() {
    ServerProcess server;
    QVERIFY(server.start());
    TestClient first, second;
    QVERIFY(first.connectToServer());
    QVERIFY(second.connectToServer());
    QTRY_VERIFY(first.messages.size() >= 2 && second.messages.size() >= 2);
    QCOMPARE(first.messages.mid(0, 2), QStringList({"({clientPlayerId:1})", "({newTrails: []})"}));
    QCOMPARE(second.messages.first(), QString("({clientPlayerId:2})"));

    // Newcomers are listed dead at the origin until they ask to play.
    const auto lastUpdatePlayers = [&first] {
        const QStringList updates = worldUpdatesAfter(first, 2);
        return updates.isEmpty() ? QMap<qint64, PlayerState>() : playersIn(updates.last());
    };
    QTRY_COMPARE(lastUpdatePlayers().keys(), QList<qint64>({1, 2}));
    const auto joined = lastUpdatePlayers();
    QVERIFY(!joined[1].alive && joined[1].x == 0 && joined[1].y == 0);

    for (TestClient* client : {&first, &second}) {
        const qsizetype before = client->messages.size();
        client->send("spacedown");
        QTRY_VERIFY(client->messages.mid(before).contains(
            "({serverMessage:'Steer with left and right arrows'})"));
    }

    // Straight ahead a player covers 3.77 display units per step; both clients see the same.
    qsizetype from = first.messages.size();
    QTRY_VERIFY(worldUpdatesAfter(first, from).size() >= 4);
    QStringList updates = worldUpdatesAfter(first, from);
    const PlayerState a = playersIn(updates[1])[2];
    const PlayerState b = playersIn(updates[2])[2];
    QVERIFY(a.alive && b.alive);
    QVERIFY2(qAbs(qHypot(b.x - a.x, b.y - a.y) - 3.77) < 0.02,
             qPrintable(QString("%1,%2 -> %3,%4").arg(a.x).arg(a.y).arg(b.x).arg(b.y)));
    QTRY_VERIFY(second.messages.contains(updates[2]));

    // Holding left turns the player by 3.14 radians per second, 0.091 per step.
    first.send("leftdown");
    from = first.messages.size();
    QTRY_VERIFY(worldUpdatesAfter(first, from).size() >= 4);
    updates = worldUpdatesAfter(first, from);
    QList<double> headings;
    for (int i = 1; i < 4; ++i) {
        const PlayerState p = playersIn(updates[i - 1])[1];
        const PlayerState q = playersIn(updates[i])[1];
        headings << qAtan2(q.y - p.y, q.x - p.x);
    }
    const auto turned = [](double from, double to) { return std::remainder(to - from, 2 * M_PI); };
    QVERIFY(qAbs(turned(headings[0], headings[1]) + 0.091) < 0.01);
    QVERIFY(qAbs(turned(headings[1], headings[2]) + 0.091) < 0.01);
    first.send("leftup");

    // Updates keep coming at the step rate: 34.5 a second, measured loosely.
    QElapsedTimer clock;
    clock.start();
    from = first.messages.size();
    QTRY_VERIFY_WITH_TIMEOUT(worldUpdatesAfter(first, from).size() >= 20, 10000);
    QVERIFY(clock.elapsed() >= 20 * 20);

    second.close();
    QVERIFY(second.waitForDisconnected());
    from = first.messages.size();
    QTRY_VERIFY(first.messages.mid(from).contains("({playerDisconnected:2})"));
    const qsizetype notice = first.messages.indexOf("({playerDisconnected:2})", from);
    QTRY_VERIFY(!worldUpdatesAfter(first, notice).isEmpty());
    QCOMPARE(playersIn(worldUpdatesAfter(first, notice).first()).keys(), QList<qint64>({1}));
    QVERIFY(server.terminate());
}

// Past its ceiling of trail points the world is replaced: everybody is told, every connection is
// closed as a service restart, and whoever comes back finds an empty world.
void GameTest::aFullWorldStartsAfresh() {
    ServerProcess server;
    server.process().setArguments({"--trail-point-ceiling", "60"});
    QVERIFY(server.start());
    TestClient first, second;
    QVERIFY(first.connectToServer());
    QVERIFY(second.connectToServer());
    QTRY_VERIFY(first.messages.size() >= 2 && second.messages.size() >= 2);
    first.send("spacedown");
    second.send("spacedown");

    const QString notice = "({serverMessage:'A new world begins',newWorld:true})";
    for (TestClient* client : {&first, &second}) {
        QTRY_VERIFY_WITH_TIMEOUT(client->messages.contains(notice), 10000);
        QVERIFY(client->waitForDisconnected());
        // The status is 1012, service restart, which Qt 6.4's client does not know yet: it
        // reports a protocol error instead. Browsers take it as it is.
        QCOMPARE(client->messages.last(), notice);
    }
    const QStringList log = server.logMessages();
    QVERIFY(std::any_of(log.begin(), log.end(), [](const QString& line) {
        return line.startsWith("New world: the old one held ") && line.endsWith(" trail points");
    }));

    TestClient comeback;
    QVERIFY(comeback.connectToServer());
    QTRY_VERIFY(comeback.messages.size() >= 2);
    QCOMPARE(comeback.messages.mid(0, 2), QStringList({"({clientPlayerId:3})", "({newTrails: []})"}));
    QVERIFY(server.terminate());
}

QTEST_GUILESS_MAIN(GameTest)
#include "game_test.moc"
