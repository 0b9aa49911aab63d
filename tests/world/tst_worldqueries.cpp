/*
 * Tests the world's distance and nearest-living-player queries, first against hand-picked rows and
 * then against a plain scan of random worlds. Each *_data slot fills a QTest table that the
 * matching slot reads back with QFETCH. The nearest-player tests build worlds with placePlayer,
 * which puts each player into the player table and into the block of its cell. The file-scope
 * counter tiedQueries grows across every call of nearestByScan, and the random test checks it at
 * the end to show that ties were really exercised.
 */
#include "world/random.h"
#include "worldfixture.h"

#include <QRandomGenerator>

namespace {

// The plain reading: the first living player in table order at the least squared distance. Also
// counts the queries whose answer was one of several equally near.
int tiedQueries = 0;

// Scans world.players in table order and returns null when nobody is alive. The strict "<" keeps
// the first player met among equal distances, so a tie goes to table order.
std::shared_ptr<Player> nearestByScan(const World& world, Position at) {
    std::shared_ptr<Player> nearest;
    qint64 best = 0;
    int equals = 0;
    for (const auto& [id, player] : world.players) {
        if (!player->alive)
            continue;
        const qint64 d = squaredDistance(player->position, at);
        // !nearest catches the first living player, so the starting value 0 of best is never
        // compared.
        if (!nearest || d < best) {
            nearest = player;
            best = d;
            equals = 1;
        } else if (d == best) {
            ++equals;
        }
    }
    // A query counts as tied when two or more living players share the least distance; with no
    // living player, equals stays 0 and nothing is added.
    tiedQueries += equals > 1;
    return nearest;
}

} // namespace

class TestWorldQueries : public QObject {
    Q_OBJECT

private slots:
    void squaredDistance_data();
    void squaredDistance();
    void nearestLivingPlayer_data();
    void nearestLivingPlayer();
    void nearestAgreesWithAScanOfEveryPlayer();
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
    // Checks that the result fits qint64: the difference of 2,000,000,000 squared is 4e18, below
    // the qint64 maximum of about 9.22e18.
    row({-1000000000, 0}, {1000000000, 0}, 4000000000000000000LL);
}

void TestWorldQueries::squaredDistance() {
    QFETCH(Position, a);
    QFETCH(Position, b);
    QFETCH(qint64, expected);
    // The :: reaches the free function rather than this slot of the same name, and both argument
    // orders check symmetry.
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
    // The cell search must not stop at the edge of the cells searched while somebody just
    // beyond it is as near as the nearest found. The dead make the table big enough for a
    // search of the cells.
    const QList<Position> dead(8, Position{-900000, 0});
    // Both living players are 20000 from the query point, so they tie, while the dead are placed
    // far away at x = -900000.
    QTest::newRow("tie across a cell edge")
        << QList<Position>{{0, 20000}, {40000, 20000}} << dead << Position{20000, 20000} << -1LL;
    QTest::newRow("tie across a cell edge, the other way round")
        << QList<Position>{{40000, 20000}, {0, 20000}} << dead << Position{20000, 20000} << -1LL;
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
    // For -1 the winner depends on table order, so the first living id in that order becomes the
    // expected answer.
    if (expected == -1) {
        for (PlayerId id : tableOrder(world)) {
            // Living ids run from 1 to living.size() and dead ids start at 101, so this test picks
            // out the living.
            if (id <= living.size()) {
                expected = id;
                break;
            }
        }
    }

    const std::shared_ptr<Player> nearest = world.nearestLivingPlayer(at);
    QCOMPARE(nearest ? nearest->id : 0, expected);
}

void TestWorldQueries::nearestAgreesWithAScanOfEveryPlayer() {
    // Fixed seeds make every run build the same worlds and ask the same queries.
    QRandomGenerator random(99);
    random15::seed(4);
    const auto anywhere = [&](qint64 range) {
        return Position{random.bounded(-range, range), random.bounded(-range, range)};
    };
    for (int round = 0; round < 300; ++round) {
        World world;
        RecordingSender sender;
        world.sender = &sender;
        // Each round holds 1 to 80 players.
        const int count = 1 + random.bounded(80);
        std::vector<Position> placed;
        for (PlayerId id = 1; id <= count; ++id) {
            Position p;
            // The first player always takes case 0, because cases 1 to 3 read earlier positions;
            // bounded(5) yields 0 to 4, and 4 falls to default.
            switch (placed.empty() ? 0 : random.bounded(5)) {
            case 0:
                p = anywhere(400000);
                break;
            case 1:
                p = {placed[0].x + random.bounded(-3000, 3000), placed[0].y};
                break;
            case 2:
                // The mirror of the previous player through the origin is equally far from the
                // query at (0, 0).
                p = {-placed.back().x, -placed.back().y};
                break; // ties at the origin
            case 3:
                p = placed[random.bounded(int(placed.size()))];
                break; // ties everywhere
            default:
                p = anywhere(50000000);
                break;
            }
            placed.push_back(p);
            placePlayer(world, id, p, random.bounded(4) != 0);
        }
        // Respawned players stand away from the block that lists them until the next step.
        for (const auto& [id, player] : world.players) {
            if (!player->alive && random.bounded(3) == 0)
                player->handleCommand(QStringLiteral("spacedown"), world);
        }
        std::vector<Position> queries = {{0, 0}, anywhere(50000000)};
        // For each player, three queries: its own spot, a point 40000 to one side, and a random
        // point.
        for (const Position& p : placed)
            queries.insert(queries.end(), {p, {p.x + 40000, p.y - 1}, anywhere(400000)});
        // Half way between two players, where both are equally near.
        for (std::size_t i = 1; i < placed.size(); ++i) {
            const Position& a = placed[i - 1];
            const Position& b = placed[i];
            // The midpoint is added only when both sums are even, because integer division of an
            // odd sum would move the point off the tie.
            if ((a.x + b.x) % 2 == 0 && (a.y + b.y) % 2 == 0)
                queries.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
        }
        for (const Position& at : queries) {
            const auto nearest = world.nearestLivingPlayer(at);
            const auto expected = nearestByScan(world, at);
            // Pointers are compared, so among tied players the query must return the same player
            // as the scan.
            QVERIFY2(
                nearest == expected,
                qPrintable(QStringLiteral("round %1 at (%2, %3)").arg(round).arg(at.x).arg(at.y)));
        }
    }
    // Over all rounds, more than 100 queries must have had a tie, or the tie rules went untested.
    QVERIFY(tiedQueries > 100);
}

void TestWorldQueries::findPlayer() {
    World world;
    const auto player = placePlayer(world, 7, {0, 0});
    // A known id gives back the stored pointer, and an unknown id gives null.
    QCOMPARE(world.findPlayer(7), player);
    QCOMPARE(world.findPlayer(8), nullptr);
    // A lookup must never leave an entry without a player behind.
    QCOMPARE(world.players.size(), std::size_t{1});
}

void TestWorldQueries::blockPlayerSet() {
    Block block(BlockCoord(-3, 4));
    QCOMPARE(block.coord, BlockCoord(-3, 4));
    // Equal coordinates must give equal hashes.
    QCOMPARE(block.coord.hash(), BlockCoord(-3, 4).hash());
    QVERIFY(block.players.empty() && block.patches.empty());
    const auto player = std::make_shared<Player>(1);
    block.players.insert(player);
    // Inserting the same shared pointer twice leaves one entry.
    block.players.insert(player);
    QCOMPARE(block.players.size(), std::size_t{1});
    // Erasing a new player object that was never inserted removes nothing.
    block.players.erase(std::make_shared<Player>(2));
    QCOMPARE(block.players.size(), std::size_t{1});
}

// The slots run without creating an application object.
QTEST_APPLESS_MAIN(TestWorldQueries)
#include "tst_worldqueries.moc"
