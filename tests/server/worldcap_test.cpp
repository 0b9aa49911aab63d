#include "httpget.h"
#include "rawplayer.h"
#include "serverprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>

// The world's own cap on players, as a lobby and a page meet it: joins that arrive together never
// take more seats than there are, the ones beyond are told why, and /status says how full it is.
class WorldCapTest : public QObject {
    Q_OBJECT

private slots:
    void joinsArrivingTogetherNeverGoOverTheCap();
    void withoutACapStatusSaysSo();
};

namespace {

QJsonObject status() {
    const HttpAnswer answer = httpGet(QUrl("http://127.0.0.1:10001/status"));
    if (answer.cacheControl != "no-store")
        return {};
    return QJsonDocument::fromJson(answer.body).object();
}

QJsonObject statusOf(int players, int capacity, bool ready) {
    return {{"players", players}, {"capacity", capacity}, {"ready", ready}};
}

RawPlayer* join(QObject* parent) {
    return new RawPlayer(QUrl("ws://127.0.0.1:10001/"), parent);
}

} // namespace

void WorldCapTest::joinsArrivingTogetherNeverGoOverTheCap() {
    ServerProcess server;
    server.process().setArguments({"--max-players", "3"});
    QVERIFY(server.start());
    QTRY_COMPARE_WITH_TIMEOUT(status(), statusOf(0, 3, true), 10000);

    QObject players;
    QList<RawPlayer*> joins;
    for (int i = 0; i < 10; ++i)
        joins << join(&players);
    using State = RawPlayer::State;
    const auto count = [&](State state) {
        return std::count_if(joins.cbegin(), joins.cend(),
                             [state](const RawPlayer* player) { return player->state() == state; });
    };
    QTRY_COMPARE_WITH_TIMEOUT(count(State::Joining), 0, 10000);
    QCOMPARE(count(State::Playing), 3);
    QCOMPARE(count(State::Refused), 7);
    for (const RawPlayer* player : std::as_const(joins)) {
        if (player->state() == State::Refused) {
            QCOMPARE(player->closeStatus(), 1013); // Try Again Later
            QCOMPARE(player->closeReason(), QByteArray("World is full"));
        }
    }
    // Long enough for a seat wrongly given to show.
    QTest::qWait(300);
    QCOMPARE(status(), statusOf(3, 3, false));

    // A seat given up is a seat taken again.
    (*std::find_if(joins.cbegin(), joins.cend(), [](const RawPlayer* player) {
        return player->state() == State::Playing;
    }))->leave();
    QTRY_COMPARE_WITH_TIMEOUT(status(), statusOf(2, 3, true), 10000);
    const RawPlayer* late = join(&players);
    QTRY_COMPARE_WITH_TIMEOUT(late->state(), State::Playing, 10000);
    QCOMPARE(status(), statusOf(3, 3, false));
    QVERIFY(server.terminate());
}

void WorldCapTest::withoutACapStatusSaysSo() {
    ServerProcess server;
    QVERIFY(server.start());
    QObject players;
    const RawPlayer* player = join(&players);
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), RawPlayer::State::Playing, 10000);
    QCOMPARE(status(), statusOf(1, 0, true));
    QVERIFY(server.terminate());
}

QTEST_GUILESS_MAIN(WorldCapTest)
#include "worldcap_test.moc"
