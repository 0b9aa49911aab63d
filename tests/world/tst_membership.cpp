/*
 * Checks how World handles players coming and going and how it resets. addPlayer files a dead
 * newcomer at the origin and sends it a snapshot of every trail. removePlayer notifies the rest
 * and removes every hold on the player. The last removal, or clear(), empties blocks and trails
 * while the patch counters keep running. trailPointCount must match a direct count of patch points
 * after every step. RecordingSender captures what is sent to each id, and tests clear it to count
 * only the messages that follow.
 */
#include "protocol/messages.h"
#include "snapshotoracle.h"
#include "world/random.h"
#include "worldfixture.h"

namespace {

// Scans every block's player set, because a player may stay filed in a block other than the one
// its position falls in.
bool anyBlockLists(const World& world, const std::shared_ptr<Player>& player) {
    for (const auto& block : world.blocks) {
        if (block.second->players.count(player))
            return true;
    }
    return false;
}

// Players 1 and 2 joined and pressed space: both in the game.
void joinTwoPlaying(World& world) {
    world.addPlayer(1);
    world.addPlayer(2);
    for (PlayerId id : {1, 2})
        world.findPlayer(id)->handleCommand(QStringLiteral("spacedown"), world);
}

} // namespace

class TestMembership : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test, so respawn placements repeat from run to run.
    void init() { random15::seed(5); }
    void firstJoin();
    void laterJoinSharesBlockAndGetsEveryTrail();
    void leavingNotifiesTheOthersOnly();
    void lastLeaverClearsTheWorld();
    void clearKeepsPlayersAsNewcomers();
    void trailPointCountFollowsTheStep();
    void leavingAfterRespawn();
    void unknownIdDoesNothing();
};

void TestMembership::firstJoin() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    world.addPlayer(1);

    const auto player = world.findPlayer(1);
    QVERIFY(player && !player->alive);
    QCOMPARE(player->position, (Position{0, 0}));
    QCOMPARE(world.blocks.size(), std::size_t{1});
    QVERIFY(world.blocks.at(BlockCoord(0, 0))->players.count(player));
    // A newcomer gets exactly one message, the trail snapshot, which is empty in a new world.
    QCOMPARE(sender.sent.size(), std::size_t{1});
    QCOMPARE(sender.to(1), QStringList{QStringLiteral("({newTrails: []})")});
}

void TestMembership::laterJoinSharesBlockAndGetsEveryTrail() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    world.addPlayer(1);
    world.addPlayer(2);
    world.findPlayer(1)->handleCommand(QStringLiteral("spacedown"), world);
    // 300 steps of 0.029 s give player 1 about 8.7 s to draw several patches before it leaves.
    for (int i = 0; i < 300; ++i)
        world.step(0.029f);
    world.removePlayer(1);
    // Filed far from anyone, so the snapshot must cover every block, not only those near the
    // newcomer.
    Patch* byHand = filePatch(world, BlockCoord(-4, 9), {{1, 2}, {3, 4}});

    // Cleared so that only what the newcomer's join sends is counted.
    sender.sent.clear();
    world.addPlayer(3);
    // Player 2 never respawned and still shares the origin's block with the newcomer.
    const Block& origin = *world.blocks.at(BlockCoord(0, 0));
    QVERIFY(origin.players.count(world.findPlayer(2)));
    QVERIFY(origin.players.count(world.findPlayer(3)));

    QCOMPARE(sender.sent.size(), std::size_t{1});
    const QString snapshot = sender.to(3).value(0);
    int patches = 0;
    for (const auto& block : world.blocks) {
        for (const auto& patch : block.second->patches) {
            ++patches;
            QVERIFY(snapshot.contains(wholeTrailText(*patch.second)));
        }
    }
    QVERIFY2(patches > 3, "player 1 drew trails before it left");
    QVERIFY(snapshot.contains(wholeTrailText(*byHand)));
    QVERIFY(snapshot.startsWith(QLatin1String("({newTrails: [{")));
    // One separator fewer than there are patches means the snapshot holds exactly one entry per
    // patch.
    QCOMPARE(snapshot.count(QLatin1String("},{")), patches - 1);
}

void TestMembership::leavingNotifiesTheOthersOnly() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    for (PlayerId id : {1, 2, 3})
        world.addPlayer(id);
    // A weak pointer can show that nothing still owns the player after removal.
    const std::weak_ptr<Player> leaver = world.findPlayer(2);
    sender.sent.clear();
    world.removePlayer(2);

    const QString notice = protocol::playerLeft(2);
    QCOMPARE(sender.to(1), QStringList{notice});
    QCOMPARE(sender.to(3), QStringList{notice});
    QCOMPARE(sender.sent.size(), std::size_t{2});
    QVERIFY(leaver.expired()); // neither table nor block holds it any more
    QCOMPARE(world.findPlayer(2), nullptr);

    world.step(0.029f);
    // After a step, the update to player 1 carries no entry for the departed id 2.
    QVERIFY(!sender.to(1).last().contains(QLatin1String("{id:2,")));
    QVERIFY(sender.to(2).isEmpty());
}

// An idle server is as a fresh one: no trails, tables as new, and only the counters go on.
void TestMembership::lastLeaverClearsTheWorld() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    // An untouched World to compare table sizes against after everyone leaves.
    const World fresh;
    world.addPlayer(1);
    world.addPlayer(2);
    world.findPlayer(1)->handleCommand(QStringLiteral("spacedown"), world);
    for (int i = 0; i < 300; ++i)
        world.step(0.029f);
    for (PlayerId id = 3; id < 40; ++id) // grows the players table
        world.addPlayer(id);
    QVERIFY(world.trailPointCount() > 0);
    // The patch counters are read here to show that emptying the world does not rewind them.
    const quint64 keyBefore = nextPatchKey;
    const quint32 idBefore = nextPatchId;

    world.removePlayer(1);
    QVERIFY(world.trailPointCount() > 0); // not yet the last
    sender.sent.clear();
    // Removing players 2 to 39 leaves 37, 36, …, 0 others to notify, which adds up to 37 × 38 / 2
    // = 703 notices.
    for (PlayerId id = 2; id < 40; ++id)
        world.removePlayer(id);
    QVERIFY(world.blocks.empty());
    QVERIFY(world.players.empty());
    QCOMPARE(world.trailPointCount(), 0);
    QCOMPARE(world.players.bucket_count(), fresh.players.bucket_count());
    QCOMPARE(world.blocks.bucket_count(), fresh.blocks.bucket_count());
    QCOMPARE(sender.sent.size(), std::size_t{37 * 38 / 2}); // no notice to nobody at the end

    sender.sent.clear();
    world.addPlayer(40);
    QCOMPARE(sender.to(40), QStringList{QStringLiteral("({newTrails: []})")});
    QCOMPARE(world.blocks.size(), std::size_t{1});
    // Counters go on from where they were, so patch keys and ids from before are never handed out
    // again.
    QCOMPARE(nextPatchKey, keyBefore);
    QCOMPARE(nextPatchId, idBefore);
}

// Clearing while players are still connected (a world that has grown too big) leaves them as
// newcomers in an empty world, and the game goes on from there.
void TestMembership::clearKeepsPlayersAsNewcomers() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    joinTwoPlaying(world);
    // Steps until player 1 has started a patch, giving up after 100 steps.
    for (int i = 0; i < 100 && !world.findPlayer(1)->currentPatch; ++i)
        world.step(0.029f);
    QVERIFY(world.trailPointCount() > 0);
    // A nonzero score shows that clear resets it.
    ++world.findPlayer(2)->score;
    const quint32 idBefore = nextPatchId;

    world.clear();
    QCOMPARE(world.trailPointCount(), 0);
    QCOMPARE(world.blocks.size(), std::size_t{1});
    const Block& origin = *world.blocks.at(BlockCoord(0, 0));
    QVERIFY(origin.patches.empty());
    for (PlayerId id : {1, 2}) {
        const auto player = world.findPlayer(id);
        QVERIFY(origin.players.count(player));
        QVERIFY(!player->alive);
        QCOMPARE(player->position, (Position{0, 0}));
        QCOMPARE(player->currentPatch, nullptr);
        QCOMPARE(player->score, 0);
    }

    world.findPlayer(1)->handleCommand(QStringLiteral("spacedown"), world);
    for (int i = 0; i < 100 && !world.findPlayer(1)->currentPatch; ++i)
        world.step(0.029f);
    QVERIFY(world.findPlayer(1)->currentPatch);
    // A new patch after clear takes the next id, not 1.
    QCOMPARE(world.findPlayer(1)->currentPatch->id, idBefore + 1);
    // A patch just begun holds one point.
    QCOMPARE(world.trailPointCount(), 1);
}

// One per point the step draws, so the shell can hold the world to a ceiling without counting.
void TestMembership::trailPointCountFollowsTheStep() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    joinTwoPlaying(world);
    for (int i = 0; i < 200; ++i) {
        world.step(0.029f);
        qint64 points = 0;
        for (const auto& block : world.blocks) {
            for (const auto& patch : block.second->patches)
                points += qint64(patch.second->points.size());
        }
        // Counting every patch's points by hand after each step shows that the running total never
        // drifts.
        QCOMPARE(world.trailPointCount(), points);
    }
    QVERIFY(world.trailPointCount() > 100);
}

void TestMembership::leavingAfterRespawn() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    // A living player far away pulls the respawn near it, well outside block (0,0), since 400000
    // is ten cells out.
    placePlayer(world, 9, {400000, 400000});
    world.addPlayer(1);
    const auto player = world.findPlayer(1);
    player->handleCommand(QStringLiteral("spacedown"), world);
    QVERIFY(BlockCoord(player->position) != BlockCoord(0, 0));
    const std::size_t blocksBefore = world.blocks.size();

    // Still listed in the origin's block until a step re-files it.
    world.removePlayer(1);
    // Removal must find the player in the origin's block, although its position now lies in
    // another.
    QVERIFY(!anyBlockLists(world, player));
    QCOMPARE(world.blocks.size(), blocksBefore);
    // Removal adds no block at the player's current position.
    QVERIFY(!world.blocks.count(BlockCoord(player->position)));
}

void TestMembership::unknownIdDoesNothing() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    world.addPlayer(1);
    sender.sent.clear();
    // Id 2 was never added: no notice is sent and the tables stay as they were.
    world.removePlayer(2);
    QVERIFY(sender.sent.empty());
    QCOMPARE(world.players.size(), std::size_t{1});
    QCOMPARE(world.blocks.size(), std::size_t{1});
}

QTEST_APPLESS_MAIN(TestMembership)
#include "tst_membership.moc"
