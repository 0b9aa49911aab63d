#include "world/random.h"
#include "worldfixture.h"

// Alone in its executable, so that no other test has made a patch before.
class TestFirstPatch : public QObject {
    Q_OBJECT

private slots:
    void firstPatchHasIdAndKeyOne();
};

void TestFirstPatch::firstPatchHasIdAndKeyOne() {
    QCOMPARE(nextPatchId, 0u);
    QCOMPARE(nextPatchKey, 0u);
    random15::seed(3);
    World world;
    RecordingSender sender;
    world.sender = &sender;
    const auto player = placePlayer(world, 5, {0, 0});
    player->gapTimer = player->gapInterval + 0.25f; // the gap is over: a patch starts now
    world.step(0.029f);

    const Block& block = *world.blocks.at(BlockCoord(0, 0));
    QCOMPARE(block.patches.size(), std::size_t{1});
    QCOMPARE(block.patches.begin()->first, 1u);
    QCOMPARE(block.patches.begin()->second->id, 1u);
    QCOMPARE(player->currentPatch, block.patches.begin()->second.get());
}

QTEST_APPLESS_MAIN(TestFirstPatch)
#include "tst_firstpatch.moc"
