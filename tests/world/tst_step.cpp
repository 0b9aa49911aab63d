#include "protocol/messages.h"
#include "world/random.h"
#include "worldfixture.h"

namespace {

constexpr float stepLength = 0.029f;

QString lastWorldUpdate(const RecordingSender& sender, PlayerId id) {
    const QStringList texts = sender.to(id);
    return texts.isEmpty() ? QString() : texts.last();
}

QString objectOf(const Player& p) {
    return protocol::playerObject(p.id, p.position.x, p.position.y, p.color, p.alive, p.score);
}

} // namespace

class TestStep : public QObject {
    Q_OBJECT

private slots:
    void init() { random15::seed(11); }
    void emptyWorld();
    void deadPlayerIsListedAndNotMoved();
    void oneLivingPlayer();
    void herdDistance_data();
    void herdDistance();
    void deathsScoreInTableOrder();
    void cellChangeWhileDrawing();
    void cellChangeAsGapBegins();
    void trailLifeAfterRespawn();
    void withoutTextReadersOnlyTheUpdateIsLeftOut();
};

void TestStep::emptyWorld() {
    World world; // no sender: with nobody to send to, the step must not need one
    world.step(stepLength);
    QVERIFY(world.blocks.empty());
    QVERIFY(world.players.empty());
}

void TestStep::deadPlayerIsListedAndNotMoved() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    const auto dead = placePlayer(world, 1, {1000, 1000}, false);
    const auto living = placePlayer(world, 2, {39900, 1000});
    world.step(stepLength);

    QCOMPARE(dead->position, (Position{1000, 1000}));
    QVERIFY(world.blocks.at(BlockCoord(0, 0))->players.count(dead));
    QCOMPARE(living->position, (Position{40277, 1000}));
    // One and the same update for everybody, listing the dead player as dead.
    const QString update = lastWorldUpdate(sender, 1);
    QCOMPARE(sender.sent.size(), std::size_t{2});
    QCOMPARE(lastWorldUpdate(sender, 2), update);
    QVERIFY(update.contains(objectOf(*dead)));
    QVERIFY(update.contains(objectOf(*living)));
    QVERIFY(update.contains(QLatin1String("alive:false")));
}

void TestStep::oneLivingPlayer() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    const auto player = placePlayer(world, 1, {0, 0});
    world.step(stepLength);
    QVERIFY(player->alive);
    QCOMPARE(player->position, (Position{377, 0}));
    QCOMPARE(sender.to(1), QStringList{protocol::worldUpdate(objectOf(*player), QString())});
}

void TestStep::herdDistance_data() {
    QTest::addColumn<qint64>("apart");
    QTest::addColumn<bool>("firstDies");
    QTest::addColumn<bool>("hints");
    QTest::addRow("%d apart: the first in table order dies", 90000) << 90000LL << true << false;
    QTest::addRow("%d apart: both hinted", 80000) << 80000LL << false << true;
    QTest::addRow("%d apart: both hinted", 40001) << 40001LL << false << true;
    QTest::addRow("%d apart: nothing", 40000) << 40000LL << false << false;
}

void TestStep::herdDistance() {
    QFETCH(qint64, apart);
    QFETCH(bool, firstDies);
    QFETCH(bool, hints);
    World world;
    RecordingSender sender;
    world.sender = &sender;
    // Side by side and heading the same way, so the step keeps their distance.
    placePlayer(world, 1, {0, 0});
    placePlayer(world, 2, {0, apart});
    world.step(stepLength);

    const std::vector<PlayerId> order = tableOrder(world);
    const auto& first = *world.players.at(order[0]);
    const auto& second = *world.players.at(order[1]);
    QCOMPARE(first.alive, !firstDies);
    // With the first dead, the second finds nobody alive and stays in play unwarned.
    QVERIFY(second.alive);
    const QString update = lastWorldUpdate(sender, first.id);
    QStringList expectedFirst{update}, expectedSecond{update};
    if (firstDies)
        expectedFirst.prepend(protocol::herdDeathNotice());
    if (hints) {
        expectedFirst.prepend(protocol::restartHint());
        expectedSecond.prepend(protocol::restartHint());
    }
    QCOMPARE(sender.to(first.id), expectedFirst);
    QCOMPARE(sender.to(second.id), expectedSecond);
}

void TestStep::deathsScoreInTableOrder() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    // Players 1 and 2 run into trails 100 units ahead of where they will be after the move.
    placePlayer(world, 1, {0, 0});
    placePlayer(world, 2, {0, 1000});
    const auto atEdge = placePlayer(world, 3, {0, -80000}); // exactly 80000 from player 1
    const auto inside = placePlayer(world, 4, {0, 80999});  // 79999 from player 2 only
    filePatch(world, BlockCoord(0, 0), {{477, 0}});
    filePatch(world, BlockCoord(0, 0), {{477, 1000}});
    world.step(stepLength);

    const std::vector<PlayerId> order = tableOrder(world);
    std::vector<PlayerId> victims;
    std::copy_if(order.begin(), order.end(), std::back_inserter(victims),
                 [](PlayerId id) { return id <= 2; });
    const Player& earlier = *world.players.at(victims[0]);
    const Player& later = *world.players.at(victims[1]);
    QVERIFY(!earlier.alive && !later.alive);
    QCOMPARE(earlier.score, 0);
    QCOMPARE(later.score, 1);
    QCOMPARE(atEdge->score, 0);
    QCOMPARE(inside->score, 1);

    // The notice comes first, then the update that already shows the victim dead.
    const QStringList toEarlier = sender.to(earlier.id);
    QCOMPARE(toEarlier.size(), 2);
    QCOMPARE(toEarlier[0], protocol::wallDeathNotice());
    QVERIFY(toEarlier[1].contains(objectOf(earlier)));
}

void TestStep::cellChangeWhileDrawing() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    const auto player = placePlayer(world, 1, {39700, 100});
    Patch* old = filePatch(world, BlockCoord(0, 0), {{39323, 100}, {39700, 100}});
    player->currentPatch = old;
    player->gapInterval = 1.0f;
    const quint64 keyBefore = nextPatchKey;
    const quint32 idBefore = nextPatchId;
    world.step(stepLength);

    // The crossing point closes the old patch and opens the new one.
    const Position crossing{40077, 100};
    QCOMPARE(old->points.back(), crossing);
    Block& left = *world.blocks.at(BlockCoord(0, 0));
    Block& entered = *world.blocks.at(BlockCoord(1, 0));
    QVERIFY(left.patches.count(keyBefore + 1)); // filed in the cell left behind
    Patch& fresh = *left.patches.at(keyBefore + 1);
    QCOMPARE(fresh.id, idBefore + 1);
    QCOMPARE(fresh.color, player->color);
    QCOMPARE(fresh.points, std::vector<Position>{crossing});
    QCOMPARE(player->currentPatch, &fresh);
    QVERIFY(!left.players.count(player));
    QVERIFY(entered.players.count(player));

    const QString trails =
        protocol::continuingTrailFragment(old->id, 0, 0, crossing.x, crossing.y) + ',' +
        protocol::openingTrailFragment(fresh.id, fresh.color, 1, 0, crossing.x, crossing.y);
    QCOMPARE(sender.to(1), QStringList{protocol::worldUpdate(objectOf(*player), trails)});
}

void TestStep::cellChangeAsGapBegins() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    const auto player = placePlayer(world, 1, {39700, 100});
    Patch* old = filePatch(world, BlockCoord(0, 0), {{39700, 100}});
    player->currentPatch = old;
    player->gapInterval = 1.0f;
    player->gapTimer = 1.0f;

    // The gap clears the old patch, then the crossing starts a one-point patch regardless.
    world.step(stepLength);
    QCOMPARE(old->points.size(), std::size_t{2});
    Patch* fresh = player->currentPatch;
    QVERIFY(fresh && fresh != old);
    QCOMPARE(fresh->points.size(), std::size_t{1});

    // Still in the gap: one more point, then it is cleared again.
    world.step(stepLength);
    QCOMPARE(fresh->points.size(), std::size_t{2});
    QCOMPARE(player->currentPatch, nullptr);
}

void TestStep::trailLifeAfterRespawn() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    world.addPlayer(1);
    const auto player = world.findPlayer(1);
    player->handleCommand(QStringLiteral("spacedown"), world);
    const float interval = player->gapInterval;

    // No trail until the timer, as seen before it advances, reaches the interval plus the gap.
    float timer = 0;
    while (static_cast<double>(timer) < static_cast<double>(interval) + 0.2f) {
        world.step(stepLength);
        QCOMPARE(player->currentPatch, nullptr);
        timer += stepLength;
    }
    world.step(stepLength);
    Patch* first = player->currentPatch;
    QVERIFY(first);
    QCOMPARE(first->points, std::vector<Position>{player->position});
    QCOMPARE(player->gapTimer, stepLength);

    // It draws into that patch (and its successors at cell changes) until its next gap.
    const float drawing = player->gapInterval;
    for (float t = stepLength; t < drawing; t += stepLength) {
        world.step(stepLength);
        QVERIFY(player->currentPatch);
        QCOMPARE(player->currentPatch->points.back(), player->position);
    }
    world.step(stepLength);
    QCOMPARE(player->currentPatch, nullptr);
}

// The world update is not made for nobody, and nothing else changes with it: neither the game
// nor the notices sent during the step.
void TestStep::withoutTextReadersOnlyTheUpdateIsLeftOut() {
    RecordingSender readers, noReaders;
    noReaders.textReaders = false;
    World read, unread;
    read.sender = &readers;
    unread.sender = &noReaders;
    for (World* world : {&read, &unread}) {
        // Hinted, hinted, and one too far from both, who dies.
        placePlayer(*world, 1, {0, 0});
        placePlayer(*world, 2, {0, 60000});
        placePlayer(*world, 3, {0, 300000});
        for (int i = 0; i < 5; ++i)
            world->step(stepLength);
    }
    for (PlayerId id : {1, 2, 3}) {
        QCOMPARE(unread.findPlayer(id)->position, read.findPlayer(id)->position);
        QCOMPARE(unread.findPlayer(id)->alive, read.findPlayer(id)->alive);
    }
    QCOMPARE(unread.events().step, read.events().step);
    std::vector<std::pair<PlayerId, QString>> notices;
    std::copy_if(readers.sent.begin(), readers.sent.end(), std::back_inserter(notices),
                 [](const auto& sent) { return !sent.second.startsWith(u"({players: ["); });
    QVERIFY(notices.size() >= 3);
    QVERIFY(notices.size() < readers.sent.size());
    QCOMPARE(noReaders.sent, notices);
}

QTEST_APPLESS_MAIN(TestStep)
#include "tst_step.moc"
