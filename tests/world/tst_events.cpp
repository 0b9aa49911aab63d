#include "worldfixture.h"

// The step record: what a step and the time before it did, once, as plain values.
class EventsTest : public QObject {
    Q_OBJECT

private slots:
    void keysAreRecordedWhenTheyChange();
    void trailsOpenAndEndWithTheirIds();
    void aWallDeathNamesWhoseTrailItWas();
    void joinsRespawnsNamesAndLeavesComeWithTheNextStep();
};

namespace {

struct EventRecorder : RecordingSender {
    void sendStepEvents(const World&, const StepEvents& events) override { steps.push_back(events); }
    std::vector<StepEvents> steps;
};

constexpr float dt = 0.029f;

} // namespace

void EventsTest::keysAreRecordedWhenTheyChange() {
    World world;
    EventRecorder sender;
    world.sender = &sender;
    auto player = placePlayer(world, 1, {0, 0});
    player->turningLeft = true;
    world.step(dt);
    player->turningLeft = false; // down and up again between two steps: no change to tell
    player->turningLeft = true;
    world.step(dt);
    player->turningRight = true;
    world.step(dt);
    QCOMPARE(sender.steps.size(), 3u);
    QCOMPARE(sender.steps[0].keys.size(), 1u);
    QVERIFY(sender.steps[0].keys[0].left && !sender.steps[0].keys[0].right);
    QVERIFY(sender.steps[1].keys.empty());
    QCOMPARE(sender.steps[2].keys.size(), 1u);
    QVERIFY(sender.steps[2].keys[0].left && sender.steps[2].keys[0].right);
    QCOMPARE(sender.steps[2].step, sender.steps[0].step + 2);
}

void EventsTest::trailsOpenAndEndWithTheirIds() {
    World world;
    EventRecorder sender;
    world.sender = &sender;
    auto player = placePlayer(world, 1, {100, 100});
    player->gapTimer = player->gapInterval + 0.25f; // the gap is over: a new trail begins
    world.step(dt);
    QVERIFY(player->currentPatch);
    QCOMPARE(sender.steps[0].opens.size(), 1u);
    QCOMPARE(sender.steps[0].opens[0].player, PlayerId(1));
    QCOMPARE(sender.steps[0].opens[0].trail, player->currentPatch->id);
    QCOMPARE(player->currentPatch->owner, PlayerId(1));
    QVERIFY(sender.steps[0].gaps.empty());

    player->gapTimer = player->gapInterval; // a gap begins
    world.step(dt);
    QVERIFY(!player->currentPatch);
    QCOMPARE(sender.steps[1].gaps, std::vector<PlayerId>{1});
    world.step(dt); // still in the gap: nothing more to tell
    QVERIFY(sender.steps[2].gaps.empty() && sender.steps[2].opens.empty());
}

void EventsTest::aWallDeathNamesWhoseTrailItWas() {
    World world;
    EventRecorder sender;
    world.sender = &sender;
    placePlayer(world, 1, {0, 0});
    placePlayer(world, 2, {0, 30000}, true, 1.5707964f);
    Patch* trail = filePatch(world, BlockCoord(0, 0), {{700, 0}, {700, 100}});
    trail->owner = 2;
    world.step(dt);
    QCOMPARE(sender.steps[0].wallDeaths.size(), 1u);
    QCOMPARE(sender.steps[0].wallDeaths[0].victim, PlayerId(1));
    QCOMPARE(sender.steps[0].wallDeaths[0].trailOwner, PlayerId(2));
    QCOMPARE(world.findPlayer(2)->score, 1);
}

void EventsTest::joinsRespawnsNamesAndLeavesComeWithTheNextStep() {
    World world;
    EventRecorder sender;
    world.sender = &sender;
    world.addPlayer(1);
    world.addPlayer(2);
    world.addPlayer(3);
    world.rename(1, QStringLiteral("Ann"));
    world.rename(1, QStringLiteral("Bo")); // only the last name counts
    world.findPlayer(1)->handleCommand(QStringLiteral("spacedown"), world);
    world.removePlayer(3);
    world.step(dt);

    const StepEvents& events = sender.steps.at(0);
    QCOMPARE(events.joins.size(), 3u);
    QCOMPARE(events.joins[1].id, PlayerId(2));
    QCOMPARE(events.joins[1].colour, world.findPlayer(2)->color);
    QCOMPARE(events.names.size(), 1u);
    QCOMPARE(events.names[0].name, QStringLiteral("Bo"));
    QCOMPARE(world.findPlayer(1)->name, QStringLiteral("Bo"));
    QCOMPARE(events.respawns.size(), 1u);
    QCOMPARE(events.respawns[0].id, PlayerId(1));
    QCOMPARE(events.leaves, std::vector<PlayerId>{3});
    world.step(dt);
    QVERIFY(sender.steps.at(1).joins.empty() && sender.steps.at(1).respawns.empty() &&
            sender.steps.at(1).names.empty() && sender.steps.at(1).leaves.empty());
}

QTEST_APPLESS_MAIN(EventsTest)
#include "tst_events.moc"
