#include "protocol/messages.h"
#include "world/random.h"
#include "worldfixture.h"

#include <cmath>

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void steering_data();
    void steering();
    void spacedownWhileAlive();
    void firstRespawnAlone();
    void respawnNearNearestLiving();
    void placementTruncatesTowardZero();
    void clearWayAheadBesideATrail();
    void clearWayAheadWhenBoxedIn();
    void clearWayAheadBesideAnotherOfTheCrowd();
};

namespace {

// Whether a new life at `at` facing `heading` goes straight for a second without meeting a trail.
bool clearForASecond(const World& world, Position at, float heading) {
    Player probe(99);
    probe.position = at;
    probe.heading = heading;
    probe.alive = true;
    for (int step = 0; step < 35; ++step) {
        probe.move(0.029f);
        if (world.hitsTrail(probe))
            return false;
    }
    return true;
}

// A living player at the origin beside a long trail at x = 6000: new lives placed around it that
// face the trail meet it within a second, those facing away never do.
void withTrailBeside(World& world) {
    placePlayer(world, 1, {0, 0});
    const auto patch = std::make_shared<Patch>();
    for (qint64 y = -60000; y <= 60000; y += 300)
        patch->addPoint({6000, y});
    world.blocks.at(BlockCoord(0, 0))->file(++nextPatchKey, patch);
}

// How many of 100 seeded respawns of a dead player near the origin start with a second of
// straight travel before a trail; -1 when one is placed outside 4000 to 24000 of the living.
int clearStartsOf100(RespawnRule rule) {
    int clear = 0;
    for (quint32 seed = 1; seed <= 100; ++seed) {
        random15::seed(seed);
        World world;
        RecordingSender sender;
        world.sender = &sender;
        world.respawnRule = rule;
        withTrailBeside(world);
        const auto player = placePlayer(world, 2, {2000, 1000}, false);
        player->handleCommand(QStringLiteral("spacedown"), world);
        if (clearForASecond(world, player->position, player->heading))
            ++clear;
        const qint64 d2 = squaredDistance(player->position, {0, 0});
        if (d2 < 3998LL * 3998 || d2 > 24002LL * 24002)
            return -1;
    }
    return clear;
}

} // namespace


void TestCommands::steering_data() {
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("expectedLeft");
    QTest::addColumn<bool>("expectedRight");
    const auto row = [](bool left, bool right, const QString& command, bool newLeft,
                        bool newRight) {
        QTest::addRow("left %d right %d \"%s\" -> %d %d", left, right, qPrintable(command), newLeft,
                      newRight)
            << left << right << command << newLeft << newRight;
    };
    row(false, false, "leftdown", true, false);
    row(true, true, "leftup", false, true);
    row(false, false, "leftup", false, false);
    row(false, false, "rightdown", false, true);
    row(true, true, "rightup", true, false);
    row(false, false, "LEFTDOWN", false, false);
    row(false, false, "Rightdown", false, false);
    row(false, false, "leftdown ", false, false);
    row(false, false, " leftdown", false, false);
    row(true, true, "", true, true);
    row(true, true, "left", true, true);
    row(false, false, "Spacedown", false, false);
}

void TestCommands::steering() {
    QFETCH(bool, left);
    QFETCH(bool, right);
    QFETCH(QString, command);
    QFETCH(bool, expectedLeft);
    QFETCH(bool, expectedRight);
    World world;
    RecordingSender sender;
    world.sender = &sender;
    // Dead: the flags follow the keys whether or not the player is in play.
    const auto player = placePlayer(world, 1, {50, 60}, false);
    player->turningLeft = left;
    player->turningRight = right;
    player->handleCommand(command, world);
    QCOMPARE(player->turningLeft, expectedLeft);
    QCOMPARE(player->turningRight, expectedRight);
    QVERIFY(!player->alive);
    QCOMPARE(player->position, (Position{50, 60}));
    QVERIFY(sender.sent.empty());
}

void TestCommands::spacedownWhileAlive() {
    World world;
    RecordingSender sender;
    world.sender = &sender;
    const auto player = placePlayer(world, 1, {50, 60}, true, 1.5f);
    player->handleCommand(QStringLiteral("spacedown"), world);
    QCOMPARE(player->position, (Position{50, 60}));
    QCOMPARE(player->heading, 1.5f);
    QVERIFY(sender.sent.empty());
}

void TestCommands::firstRespawnAlone() {
    random15::seed(21);
    World world;
    RecordingSender sender;
    world.sender = &sender;
    world.addPlayer(1);
    const auto player = world.findPlayer(1);
    const std::size_t before = sender.sent.size();

    random15::seed(99);
    random15::draw(); // the spread
    const int distanceDraw = random15::draw();
    const int headingDraw = random15::draw();
    const int gapDraw = random15::draw();
    random15::seed(99);
    player->handleCommand(QStringLiteral("spacedown"), world);

    QVERIFY(player->alive);
    QCOMPARE(player->currentPatch, nullptr);
    QCOMPARE(player->gapTimer, 0.0f);
    // The draws come in a fixed order: spread, distance, heading, gap interval.
    const double distance =
        static_cast<float>((distanceDraw * 0.5 / 32767 + static_cast<double>(0.1f)) * 40000);
    const double placed = std::sqrt(double(squaredDistance(player->position, {0, 0})));
    QVERIFY2(qAbs(placed - distance) < 1.5, qPrintable(QString::number(placed)));
    QCOMPARE(player->heading, static_cast<float>(headingDraw * 6.283185307179586 / 32767));
    QCOMPARE(player->gapInterval,
             static_cast<float>(gapDraw * 0.5 / 32767 + static_cast<double>(0.8f)));
    QCOMPARE(sender.sent.size(), before + 1);
    QCOMPARE(sender.to(1).last(), protocol::steeringHint());
    // Re-filing waits for the next step.
    QVERIFY(world.blocks.at(BlockCoord(0, 0))->players.count(player));
}

void TestCommands::respawnNearNearestLiving() {
    for (quint32 seed = 1; seed <= 300; ++seed) {
        random15::seed(seed);
        World world;
        RecordingSender sender;
        world.sender = &sender;
        const auto nearest = placePlayer(world, 1, {-500000, 300000});
        placePlayer(world, 2, {-560000, 300000});
        const auto deadNearer = placePlayer(world, 3, {-490000, 300000}, false);
        const auto player = placePlayer(world, 4, {-470000, 310000}, false);
        player->handleCommand(QStringLiteral("spacedown"), world);

        // Distances are 4000 to 24000 before truncation, which moves each axis by under 1.
        const qint64 d2 = squaredDistance(player->position, nearest->position);
        QVERIFY2(d2 >= 3998LL * 3998 && d2 <= 24002LL * 24002,
                 qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(d2)));
        QVERIFY(!deadNearer->alive);
    }
}

void TestCommands::placementTruncatesTowardZero() {
    // Find a seed whose placement lands on negative, non-whole sums on both axes, where
    // truncation and flooring differ.
    const Position centre{-100000, -100000};
    for (quint32 seed = 1; seed <= 1000; ++seed) {
        random15::seed(seed);
        const float u = static_cast<float>(random15::draw() * 2.0 / 32767 - 1);
        const double base = std::atan2(-100000.0f, -100000.0f);
        const float theta = static_cast<float>(base + double(u) * u * u * 3.141592653589793);
        const float d = static_cast<float>(
            (random15::draw() * 0.5 / 32767 + static_cast<double>(0.1f)) * 40000);
        const double x = centre.x + std::cos(double(theta)) * d;
        const double y = centre.y + std::sin(double(theta)) * d;
        if (x == std::floor(x) || y == std::floor(y))
            continue;

        World world;
        RecordingSender sender;
        world.sender = &sender;
        placePlayer(world, 1, centre);
        const auto player = placePlayer(world, 2, centre, false);
        random15::seed(seed);
        player->handleCommand(QStringLiteral("spacedown"), world);
        QCOMPARE(player->position, (Position{qint64(std::trunc(x)), qint64(std::trunc(y))}));
        QVERIFY(player->position.x != qint64(std::floor(x)));
        return;
    }
    QFAIL("no seed gave a fractional placement");
}

void TestCommands::clearWayAheadBesideATrail() {
    const int anyHeading = clearStartsOf100(RespawnRule::AnyHeading);
    const int clearWay = clearStartsOf100(RespawnRule::ClearWayAhead);
    // The trail stops many random headings; the rule finds a clear one every time, and still
    // places the new life 4000 to 24000 from the nearest living player.
    QVERIFY2(anyHeading >= 0 && anyHeading < 90, qPrintable(QString::number(anyHeading)));
    QCOMPARE(clearWay, 100);
}

namespace {

// A world with the clear-way rule whose living player at the origin is boxed in by trail
// everywhere a new life may start near it: no heading has a single clear step.
struct BoxedInWorld {
    explicit BoxedInWorld(quint32 seed) {
        random15::seed(seed);
        world.sender = &sender;
        world.respawnRule = RespawnRule::ClearWayAhead;
        placePlayer(world, 1, {0, 0});
        const auto patch = std::make_shared<Patch>();
        for (qint64 x = -30000; x <= 30000; x += 400) {
            for (qint64 y = -30000; y <= 30000; y += 400)
                patch->addPoint({x, y});
        }
        world.blocks.at(BlockCoord(0, 0))->file(++nextPatchKey, patch);
    }

    // A player who died beside the boxed-in one, back in the game.
    std::shared_ptr<Player> respawn() {
        const auto player = placePlayer(world, 2, {100, 100}, false);
        player->handleCommand(QStringLiteral("spacedown"), world);
        return player;
    }

    World world;
    RecordingSender sender;
};

// Whether `place` is where the rule may put a new life beside `living`: 4000 to 24000 from it.
bool besides(Position place, Position living) {
    const qint64 d2 = squaredDistance(place, living);
    return d2 >= 3998LL * 3998 && d2 <= 24002LL * 24002;
}

} // namespace

void TestCommands::clearWayAheadWhenBoxedIn() {
    BoxedInWorld boxed(5);
    const auto player = boxed.respawn();

    QVERIFY(player->alive);
    QVERIFY(besides(player->position, {0, 0}));
    QCOMPARE(boxed.sender.to(2).last(), protocol::steeringHint());
}

// The nearest living player is boxed in, another of the crowd has open ground around it: the
// new life starts there, by the same distance rule, with nothing in its way.
void TestCommands::clearWayAheadBesideAnotherOfTheCrowd() {
    for (quint32 seed = 1; seed <= 20; ++seed) {
        BoxedInWorld boxed(seed);
        placePlayer(boxed.world, 3, {70000, 0});
        const auto player = boxed.respawn();

        QVERIFY(besides(player->position, {70000, 0}));
        QVERIFY(clearForASecond(boxed.world, player->position, player->heading));
    }
}

QTEST_APPLESS_MAIN(TestCommands)
#include "tst_commands.moc"
