#include "worldfixture.h"

// The step record: what a step and the time before it did, once, as plain values.
class EventsTest : public QObject {
    Q_OBJECT

private slots:
    void keysAreRecordedWhenTheyChange();
    void trailsOpenAndEndWithTheirIds();
    void aWallDeathNamesWhoseTrailItWas();
    void joinsRespawnsNamesAndLeavesComeWithTheNextStep();
    void aPlayerIsRenamedAtMostOnceInAFewSeconds();
    void anUnchangedNameIsNotSentAgain();
};

namespace {

struct EventRecorder : RecordingSender {
    void sendStepEvents(const World&, const StepEvents& events) override { steps.push_back(events); }
    std::vector<StepEvents> steps;
};

constexpr float dt = 0.029f;

// Every name the steps handed over, as "step: id name", counting the steps from 0.
QStringList namesShown(const EventRecorder& sender) {
    QStringList shown;
    for (size_t step = 0; step < sender.steps.size(); ++step) {
        for (const StepEvents::Name& n : sender.steps[step].names)
            shown << QStringLiteral("%1: %2 %3").arg(step).arg(n.id).arg(n.name);
    }
    return shown;
}

void stepFor(World& world, double seconds) {
    for (double t = 0; t < seconds; t += dt)
        world.step(dt);
}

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

// A rename goes to everybody, so a player's name changes at most once in about three seconds:
// what it asks for meanwhile waits, and only the last ask is shown once the wait is over. Other
// players are not held up.
void EventsTest::aPlayerIsRenamedAtMostOnceInAFewSeconds() {
    World world;
    EventRecorder sender;
    world.sender = &sender;
    placePlayer(world, 1, {0, 0}, false);
    placePlayer(world, 2, {0, 0}, false);
    world.rename(1, QStringLiteral("Ann"));
    world.step(dt);
    world.rename(1, QStringLiteral("Bo"));
    world.step(dt);
    world.rename(1, QStringLiteral("Cy"));
    world.rename(2, QStringLiteral("Dee"));
    stepFor(world, 5);

    const QStringList shown = namesShown(sender);
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0], QStringLiteral("0: 1 Ann"));
    QCOMPARE(shown[1], QStringLiteral("2: 2 Dee"));
    QVERIFY2(shown[2].endsWith(QStringLiteral(": 1 Cy")), qPrintable(shown[2]));
    const double waited = shown[2].section(u':', 0, 0).toInt() * dt;
    QVERIFY2(waited >= 2.9 && waited <= 3.5, qPrintable(QString::number(waited)));
    QCOMPARE(world.findPlayer(1)->name, QStringLiteral("Cy"));
}

void EventsTest::anUnchangedNameIsNotSentAgain() {
    World world;
    EventRecorder sender;
    world.sender = &sender;
    placePlayer(world, 1, {0, 0}, false);
    world.rename(1, QStringLiteral("Ann"));
    world.step(dt);
    world.rename(1, QStringLiteral("Ann"));
    stepFor(world, 4);
    // Asked for another and then for its own again while it waits: nothing is left to show.
    world.rename(1, QStringLiteral("Bo"));
    world.rename(1, QStringLiteral("Ann"));
    stepFor(world, 4);
    QCOMPARE(namesShown(sender), QStringList{QStringLiteral("0: 1 Ann")});
}

QTEST_APPLESS_MAIN(EventsTest)
#include "tst_events.moc"
