#include "snapshotoracle.h"
#include "world/random.h"
#include "worldfixture.h"

#include <cmath>
#include <random>
#include <set>

namespace {

struct CountingSender : ISendPlayerData {
    void sendPlayerData(PlayerId, QString) override { ++messages; }
    void sendPlayerPieces(PlayerId, const QList<QByteArray>&) override { ++messages; }
    qint64 messages = 0;
};

// The collision rule as plainly as it reads: any point of any patch filed in the nine blocks
// around the player, its current patch aside, less than 500 away and strictly ahead.
bool hitsTrailByScan(const World& world, const Player& player) {
    const double heading = player.heading;
    const auto lookAhead = [](double value) {
        return static_cast<qint64>(static_cast<double>(static_cast<float>(value)) * 500);
    };
    const qint64 vx = lookAhead(std::cos(heading)), vy = lookAhead(std::sin(heading));
    const BlockCoord cell(player.position);
    for (qint32 i = cell.x() - 1; i <= cell.x() + 1; ++i) {
        for (qint32 j = cell.y() - 1; j <= cell.y() + 1; ++j) {
            const auto block = world.blocks.find(BlockCoord(i, j));
            if (block == world.blocks.end())
                continue;
            for (const auto& [key, patch] : block->second->patches) {
                if (patch.get() == player.currentPatch)
                    continue;
                for (const Position& point : patch->points) {
                    const qint64 dx = point.x - player.position.x;
                    const qint64 dy = point.y - player.position.y;
                    if (dx * vx + dy * vy > 0 && dx * dx + dy * dy < 250000)
                        return true;
                }
            }
        }
    }
    return false;
}

// The first living player in table order at the least distance.
std::shared_ptr<Player> nearestLivingPlayerByScan(const World& world, Position at) {
    std::shared_ptr<Player> nearest;
    for (const auto& [id, player] : world.players) {
        if (player->alive && (!nearest || squaredDistance(player->position, at) <
                                              squaredDistance(nearest->position, at)))
            nearest = player;
    }
    return nearest;
}

// How often the collision test answered yes over a whole soak, so that the comparison below is
// known to have met hits and not only misses.
int trailHitsSeen = 0;

// The invariants that every later step and every walk over the tables rely on, and the
// collision test's agreement with its plain reading for every player.
void checkInvariants(const World& world, int step) {
    const QByteArray where = "after step " + QByteArray::number(step);
    // Every patch a player draws into must be filed somewhere; struck off as they turn up.
    std::set<const Patch*> drawn;
    for (const auto& [id, player] : world.players) {
        QVERIFY2(player, where + " empty entry in the players table");
        const bool hit = world.hitsTrail(*player);
        QVERIFY2(hit == hitsTrailByScan(world, *player), where + " collision test disagrees");
        trailHitsSeen += hit;
        QVERIFY2(player->id == id, where);
        if (player->currentPatch)
            drawn.insert(player->currentPatch);
    }
    std::size_t listed = 0;
    qint64 points = 0;
    for (const auto& [cell, block] : world.blocks) {
        QVERIFY2(block && block->coord == cell, where);
        for (const auto& player : block->players) {
            ++listed;
            QVERIFY2(world.findPlayer(player->id) == player, where + " stale player in a block");
            QVERIFY2(BlockCoord(player->position) == cell, where + " player filed off its cell");
        }
        for (const auto& [key, patch] : block->patches) {
            QVERIFY2(!patch->points.empty(), where + " empty patch");
            BoundingBox box{patch->points.front(), patch->points.front()};
            for (const Position& p : patch->points)
                box.extend(p);
            QVERIFY2(box.min == patch->bounds.min && box.max == patch->bounds.max,
                     where + " bounds do not cover the points");
            drawn.erase(patch.get());
            points += qint64(patch->points.size());
        }
    }
    QVERIFY2(points == world.trailPointCount(), where + " trail points miscounted");
    // Each player is in its cell's block (checked above) and counted once overall.
    QVERIFY2(listed == world.players.size(), where + " a player is listed twice or not at all");
    QVERIFY2(drawn.empty(), where + " a current patch is not filed");
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void randomGames_data();
    void randomGames();
};

void TestSoak::randomGames_data() {
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestSoak::randomGames() {
    QFETCH(quint32, seed);
    random15::seed(seed);
    std::mt19937 dice(seed);
    const auto chance = [&](int percent) { return int(dice() % 100) < percent; };
    static const QString commands[] = {"leftdown",  "leftup",    "rightdown", "rightup",
                                       "spacedown", "spacedown", "spacedown", "nonsense"};

    World world;
    CountingSender sender;
    world.sender = &sender;
    PlayerId nextId = 1;
    for (int step = 0; step < 3000; ++step) {
        // About a dozen players at a time, coming and going.
        if (chance(world.players.size() < 12 ? 6 : 2))
            world.addPlayer(nextId++);
        if (chance(4) && !world.players.empty()) {
            auto entry = world.players.begin();
            std::advance(entry, dice() % world.players.size());
            world.removePlayer(entry->first);
        }
        if (chance(1))
            world.removePlayer(nextId + 5); // nobody holds this id
        if (step % 1000 == 999)
            world.clear(); // as when the world passes its ceiling, players still connected
        for (int n = int(dice() % 6); n > 0 && !world.players.empty(); --n) {
            auto entry = world.players.begin();
            std::advance(entry, dice() % world.players.size());
            entry->second->handleCommand(commands[dice() % std::size(commands)], world);
        }
        // Some players have just respawned, away from the blocks that list them.
        for (const auto& [id, player] : world.players) {
            QVERIFY2(world.nearestLivingPlayer(player->position) ==
                         nearestLivingPlayerByScan(world, player->position),
                     "nearest living player disagrees");
        }
        world.step(0.029f);
        checkInvariants(world, step);
        // Joins come often enough above that most blocks were cached before they changed.
        if (step % 10 == 0)
            QCOMPARE(QString::fromUtf8(world.trailSnapshot().join()), snapshotByRendering(world));
        if (QTest::currentTestFailed())
            return;
    }
    qDebug() << world.players.size() << "players," << nextId - 1 << "joined," << nextPatchKey
             << "patches";
    QVERIFY(sender.messages > 0);
    QVERIFY(nextPatchKey > 100);
    QVERIFY(trailHitsSeen > 0);
}

QTEST_APPLESS_MAIN(TestSoak)
#include "tst_soak.moc"
