#include "worldfixture.h"

class TestWorldQueries : public QObject {
    Q_OBJECT

private slots:
    void squaredDistance_data();
    void squaredDistance();
    void nearestLivingPlayer_data();
    void nearestLivingPlayer();
    void findPlayer();
    void blockPlayerSet();
};

void TestWorldQueries::squaredDistance_data() {
    QTest::addColumn<Position>("a");
    QTest::addColumn<Position>("b");
    QTest::addColumn<qint64>("expected");
    const auto row = [](Position a, Position b, qint64 expected) {
        QTest::addRow("(%lld,%lld)-(%lld,%lld)", a.x, a.y, b.x, b.y) << a << b << expected;
    };
    row({5, -5}, {5, -5}, 0);
    row({0, 0}, {3, 4}, 25);
    row({-3, 0}, {0, 4}, 25);
    row({-1000000000, 0}, {1000000000, 0}, 4000000000000000000LL);
}

void TestWorldQueries::squaredDistance() {
    QFETCH(Position, a);
    QFETCH(Position, b);
    QFETCH(qint64, expected);
    QCOMPARE(::squaredDistance(a, b), expected);
    QCOMPARE(::squaredDistance(b, a), expected);
}

void TestWorldQueries::nearestLivingPlayer_data() {
    QTest::addColumn<QList<Position>>("living"); // ids 1, 2, 3, …
    QTest::addColumn<QList<Position>>("dead");   // ids 101, 102, …
    QTest::addColumn<Position>("at");
    // 0: no answer; -1: the first of the living players in table order.
    QTest::addColumn<PlayerId>("expected");

    QTest::newRow("empty world") << QList<Position>{} << QList<Position>{} << Position{} << 0LL;
    QTest::newRow("all dead") << QList<Position>{} << QList<Position>{{0, 0}, {5, 5}} << Position{}
                              << 0LL;
    QTest::newRow("dead player on the spot is never the answer")
        << QList<Position>{{300, 400}} << QList<Position>{{0, 0}} << Position{0, 0} << 1LL;
    QTest::newRow("nearest wins") << QList<Position>{{1000, 0}, {10, 0}, {-20, 0}}
                                  << QList<Position>{} << Position{0, 0} << 2LL;
    QTest::newRow("ties go to the first in table order")
        << QList<Position>{{3, 4}, {-3, -4}, {4, 3}, {0, -5}} << QList<Position>{{0, 1}}
        << Position{0, 0} << -1LL;
}

void TestWorldQueries::nearestLivingPlayer() {
    QFETCH(QList<Position>, living);
    QFETCH(QList<Position>, dead);
    QFETCH(Position, at);
    QFETCH(PlayerId, expected);
    World world;
    for (qsizetype i = 0; i < living.size(); ++i)
        placePlayer(world, i + 1, living[i], true);
    for (qsizetype i = 0; i < dead.size(); ++i)
        placePlayer(world, i + 101, dead[i], false);
    if (expected == -1) {
        for (PlayerId id : tableOrder(world)) {
            if (id <= living.size()) {
                expected = id;
                break;
            }
        }
    }

    const std::shared_ptr<Player> nearest = world.nearestLivingPlayer(at);
    QCOMPARE(nearest ? nearest->id : 0, expected);
}

void TestWorldQueries::findPlayer() {
    World world;
    const auto player = placePlayer(world, 7, {0, 0});
    QCOMPARE(world.findPlayer(7), player);
    QCOMPARE(world.findPlayer(8), nullptr);
    // A lookup must never leave an entry without a player behind.
    QCOMPARE(world.players.size(), std::size_t{1});
}

void TestWorldQueries::blockPlayerSet() {
    Block block(BlockCoord(-3, 4));
    QCOMPARE(block.coord, BlockCoord(-3, 4));
    QCOMPARE(block.coord.hash(), BlockCoord(-3, 4).hash());
    QVERIFY(block.players.empty() && block.patches.empty());
    const auto player = std::make_shared<Player>(1);
    block.players.insert(player);
    block.players.insert(player);
    QCOMPARE(block.players.size(), std::size_t{1});
    block.players.erase(std::make_shared<Player>(2));
    QCOMPARE(block.players.size(), std::size_t{1});
}

QTEST_APPLESS_MAIN(TestWorldQueries)
#include "tst_worldqueries.moc"
