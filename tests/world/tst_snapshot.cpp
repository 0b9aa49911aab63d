#include "snapshotoracle.h"
#include "world/random.h"
#include "worldfixture.h"

#include <random>

// The join's snapshot, made from texts cached as the trails grow, against the snapshot rendered
// from nothing at each join: the same bytes, whatever happened to the trails between two joins.

namespace {

constexpr float stepLength = 0.029f;

struct Game {
    Game() { world.sender = &sender; }

    // A newcomer joins, and its snapshot must be the rendered one.
    void join() {
        const PlayerId id = nextNewcomer++;
        world.addPlayer(id);
        const QStringList received = sender.to(id);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first(), snapshotByRendering(world));
        sender.sent.clear();
    }

    void steps(int count) {
        for (int i = 0; i < count; ++i)
            world.step(stepLength);
    }

    // A living player heading along x that starts a patch in the next step.
    std::shared_ptr<Player> drawer(PlayerId id, Position at) {
        auto player = placePlayer(world, id, at);
        player->gapTimer = player->gapInterval + 0.25f;
        return player;
    }

    // Files a trail point just ahead of the player, which runs into it in the next step.
    void trailAhead(const Player& player) {
        const Position ahead{player.position.x + 377 + 300, player.position.y};
        filePatch(world, BlockCoord(player.position), {ahead});
    }

    World world;
    RecordingSender sender;
    PlayerId nextNewcomer = 1000;
};

using Scenario = void (*)(Game&);

void emptyWorld(Game& game) {
    game.join();
    game.join();
}

void onePatch(Game& game) {
    filePatch(game.world, BlockCoord(0, 0), {{1, 2}, {3, 4}, {-5, 6}});
    game.join();
}

// Enough patches in a few blocks that their tables grow, and so reorder, between two joins, and
// that most patches are filed somewhere in the middle of their block's order.
void manyPatchesInFewBlocks(Game& game) {
    for (int i = 0; i < 400; ++i) {
        const Position start{i * 1000, -i * 700};
        filePatch(game.world, BlockCoord(i % 3 - 1, 2), {start, {start.x + 377, start.y}},
                  0xff000000u | quint32(i) * 0x10203u);
        if (i % 17 == 0)
            game.join();
    }
    game.join();
    game.join();
}

void crossingACellWhileDrawing(Game& game) {
    game.drawer(1, {39000, 100});
    game.steps(1);
    game.join();
    // The third step crosses into cell (1, 0): the old patch takes the crossing point, and a new
    // one starts there, filed in the cell left behind.
    for (int i = 0; i < 4; ++i) {
        game.steps(1);
        game.join();
    }
}

void gapBeginsAtACellChange(Game& game) {
    const auto player = placePlayer(game.world, 1, {39700, 100});
    player->currentPatch = filePatch(game.world, BlockCoord(0, 0), {{39700, 100}});
    player->gapInterval = 1.0f;
    player->gapTimer = 1.0f;
    game.join();
    // A one-point patch that still takes one more point in the gap's first step.
    for (int i = 0; i < 3; ++i) {
        game.steps(1);
        game.join();
    }
}

void dyingMidPatch(Game& game) {
    const auto player = game.drawer(1, {20000, 100});
    game.steps(4);
    game.join();
    game.trailAhead(*player);
    game.steps(1);
    QVERIFY(!player->alive);
    game.join();
    game.steps(2);
    game.join();
}

void leavingMidPatch(Game& game) {
    game.drawer(1, {5000, 5000});
    game.drawer(2, {5000, 9000});
    game.steps(5);
    game.join();
    game.world.removePlayer(1);
    game.join();
    game.steps(3);
    game.join();
}

void afterARespawn(Game& game) {
    const auto player = game.drawer(1, {100, 100});
    game.steps(3);
    game.trailAhead(*player);
    game.steps(1);
    QVERIFY(!player->alive);
    game.join();
    player->handleCommand(QStringLiteral("spacedown"), game.world);
    // It draws again once the gap after a respawn is over, about fifty steps on.
    for (int i = 0; i < 8; ++i) {
        game.steps(10);
        game.join();
    }
}

void aCrowdPlaying(Game& game) {
    std::mt19937 dice(7);
    static const QString commands[] = {"leftdown", "leftup", "rightdown", "rightup", "spacedown"};
    for (PlayerId id = 1; id <= 10; ++id)
        game.drawer(id, {id * 3000, 0})->heading = float(id);
    for (int step = 0; step < 400; ++step) {
        for (PlayerId id = 1; id <= 10; ++id) {
            if (dice() % 8 == 0)
                game.world.findPlayer(id)->handleCommand(commands[dice() % 5], game.world);
        }
        game.steps(1);
        if (step % 13 == 0)
            game.join();
    }
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestSnapshot : public QObject {
    Q_OBJECT

private slots:
    void init() { random15::seed(3); }
    void sameBytesAsRenderingEveryTrail_data();
    void sameBytesAsRenderingEveryTrail();
};

void TestSnapshot::sameBytesAsRenderingEveryTrail_data() {
    QTest::addColumn<Scenario>("scenario");
    QTest::newRow("empty world") << &emptyWorld;
    QTest::newRow("one patch") << &onePatch;
    QTest::newRow("many patches in few blocks") << &manyPatchesInFewBlocks;
    QTest::newRow("crossing a cell while drawing") << &crossingACellWhileDrawing;
    QTest::newRow("gap begins at a cell change") << &gapBeginsAtACellChange;
    QTest::newRow("dying mid-patch") << &dyingMidPatch;
    QTest::newRow("leaving mid-patch") << &leavingMidPatch;
    QTest::newRow("after a respawn") << &afterARespawn;
    QTest::newRow("a crowd playing") << &aCrowdPlaying;
}

void TestSnapshot::sameBytesAsRenderingEveryTrail() {
    QFETCH(Scenario, scenario);
    Game game;
    scenario(game);
}

QTEST_APPLESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
