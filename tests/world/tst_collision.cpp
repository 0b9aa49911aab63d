/*
 * Checks how World::hitsTrail decides whether a living player runs into a trail point. The rows
 * expect a hit only for a point strictly ahead of the heading and less than 500 away. The point
 * must not belong to the player's current patch. It must also be filed in a block at most one step
 * from the player's own on each axis. Each case builds a fresh World, places one player and files
 * hand-made patches, so no state carries over between cases.
 */
#include "worldfixture.h"

#include <numbers>

class TestCollision : public QObject {
    Q_OBJECT

private slots:
    void pointAroundPlayer_data();
    void pointAroundPlayer();
    void ownPatches();
    void neighbourhood_data();
    void neighbourhood();
    void noBlocks();
};

void TestCollision::pointAroundPlayer_data() {
    QTest::addColumn<float>("heading");
    QTest::addColumn<Position>("point");
    QTest::addColumn<bool>("hit");
    const float pi = std::numbers::pi_v<float>;
    const auto row = [](const char* label, float heading, Position point, bool hit) {
        // Row names include the point, so a failing row shows which offset it was.
        QTest::addRow("%s: (%lld,%lld) %s", label, point.x, point.y, hit ? "hits" : "misses")
            << heading << point << hit;
    };
    row("in front", 0, {499, 0}, true);
    // 500 exactly misses while 499 hits, so the distance bound is strict.
    row("at distance 500", 0, {500, 0}, false);
    row("at distance 500 off the axis", 0, {300, 400}, false);
    row("behind", 0, {-10, 0}, false);
    row("beside", 0, {0, 100}, false);
    // 1² + 499² = 249002, under 500² = 250000, so this point is in reach even though it is nearly
    // beside the player.
    row("ahead and aside", 0, {1, 499}, true);
    // A zero offset is not ahead, so a point under the player never counts.
    row("on the spot", 0, {0, 0}, false);
    row("in front, heading pi", pi, {-499, 0}, true);
    row("behind, heading pi", pi, {10, 0}, false);
    // cos(pi/2) * 500 truncates to 0, so only the y offset decides.
    row("aside, heading pi/2", pi / 2, {-300, 0}, false);
    row("aside and ahead, heading pi/2", pi / 2, {-300, 1}, true);
}

void TestCollision::pointAroundPlayer() {
    QFETCH(float, heading);
    QFETCH(Position, point);
    QFETCH(bool, hit);
    World world;
    const auto player = placePlayer(world, 1, {0, 0}, true, heading);
    // The first point at (-5000,-5000) is over 7000 away and behind the player, so only the second
    // point can decide the result.
    filePatch(world, BlockCoord(0, 0), {{-5000, -5000}, point});
    QCOMPARE(world.hitsTrail(*player), hit);
}

void TestCollision::ownPatches() {
    World world;
    const auto player = placePlayer(world, 1, {1000, 1000});
    // Making this patch the player's current one is what keeps its point at (1100,1000), 100
    // ahead, from counting.
    player->currentPatch = filePatch(world, BlockCoord(0, 0), {{700, 1000}, {1100, 1000}});
    QVERIFY(!world.hitsTrail(*player));

    // Any other patch counts, the player's own older ones included.
    filePatch(world, BlockCoord(0, 0), {{1300, 1000}, {1200, 1000}});
    QVERIFY(world.hitsTrail(*player));
}

void TestCollision::neighbourhood_data() {
    QTest::addColumn<Position>("player");
    QTest::addColumn<BlockCoord>("filedIn");
    QTest::addColumn<bool>("hit");
    // The hit point is always 100 units ahead of the player (heading 0).
    const auto row = [](Position player, BlockCoord filedIn, bool hit) {
        QTest::addRow("player (%lld,%lld), patch filed in (%d,%d)", player.x, player.y, filedIn.x(),
                      filedIn.y())
            << player << filedIn << hit;
    };
    // Blocks are 40000 wide, so a player at (0,0) sits in block (0,0). Rows with (±1,±1) count and
    // rows two blocks off do not.
    row({0, 0}, BlockCoord(0, 0), true);
    row({0, 0}, BlockCoord(-1, -1), true);
    row({0, 0}, BlockCoord(1, 1), true);
    row({0, 0}, BlockCoord(2, 0), false);
    row({0, 0}, BlockCoord(0, -2), false);
    // (-1,-1) floors into block (-1,-1), so (-2,-2) is a neighbour and (1,0) is two columns away.
    row({-1, -1}, BlockCoord(-2, -2), true);
    row({-1, -1}, BlockCoord(1, 0), false);
    // A patch begun at a crossing from (3,0) into (4,0) is filed under (3,0): out of sight of a
    // player in (5,0) even though its point lies just across the border.
    row({200000, 100}, BlockCoord(3, 0), false);
}

void TestCollision::neighbourhood() {
    QFETCH(Position, player);
    QFETCH(BlockCoord, filedIn);
    QFETCH(bool, hit);
    World world;
    const auto p = placePlayer(world, 1, player);
    // The point always lies beside the player, whatever block it is filed in, so only the filing
    // block decides the result.
    filePatch(world, filedIn, {{player.x + 100, player.y}});
    QCOMPARE(world.hitsTrail(*p), hit);
}

void TestCollision::noBlocks() {
    World world;
    // This player is never placed through the fixture, so the world has no blocks at all when it
    // looks.
    Player player(1);
    player.alive = true;
    QVERIFY(!world.hitsTrail(player));
    QVERIFY(world.blocks.empty()); // looking does not create blocks
}

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestCollision)
#include "tst_collision.moc"
