#include "protocol/values.h"
#include "world/player.h"
#include "world/random.h"
#include "worldfixture.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace {

// The hue in degrees of a colour with one channel full and one empty, by the usual formula.
double hueOf(const int (&rgb)[3]) {
    const double red = rgb[0], green = rgb[1], blue = rgb[2];
    const double highest = std::max({red, green, blue});
    const double range = highest - std::min({red, green, blue});
    double hue;
    if (highest == red)
        hue = 60 * std::fmod((green - blue) / range, 6);
    else if (highest == green)
        hue = 60 * ((blue - red) / range + 2);
    else
        hue = 60 * ((red - green) / range + 4);
    return hue < 0 ? hue + 360 : hue;
}

} // namespace

class TestPlayer : public QObject {
    Q_OBJECT

private slots:
    void newPlayer();
    void move_data();
    void move();
    void turning();
};

void TestPlayer::newPlayer() {
    random15::seed(7);
    const int colourDraw = random15::draw();
    const int gapDraw = random15::draw();
    random15::seed(7);

    const Player player(42);
    QCOMPARE(player.id, PlayerId{42});
    QVERIFY(!player.alive);
    QCOMPARE(player.position, (Position{0, 0}));
    QCOMPARE(player.heading, 0.0f);
    QCOMPARE(player.score, 0);
    QCOMPARE(player.currentPatch, nullptr);

    // Colour first, then the gap interval: the order of the draws is part of the rules.
    // Opaque, fully saturated and bright (one channel full, one empty), at the drawn hue.
    const int channels[] = {protocol::redOf(player.color), protocol::greenOf(player.color),
                            protocol::blueOf(player.color)};
    QCOMPARE(player.color >> 24, 0xffu);
    QCOMPARE(*std::max_element(std::begin(channels), std::end(channels)), 255);
    QCOMPARE(*std::min_element(std::begin(channels), std::end(channels)), 0);
    QVERIFY2(qAbs(hueOf(channels) - colourDraw % 360) <= 1,
             qPrintable(protocol::colourText(player.color)));
    QCOMPARE(player.gapInterval,
             static_cast<float>(gapDraw * 0.5 / 32767 + static_cast<double>(0.8f)));
    QVERIFY(player.gapInterval >= 0.8f && player.gapInterval <= 1.3f);
}

void TestPlayer::move_data() {
    QTest::addColumn<float>("heading");
    QTest::addColumn<float>("dt");
    QTest::addColumn<qint64>("dx");
    QTest::addColumn<qint64>("dy");
    const float pi = std::numbers::pi_v<float>;
    const float step = 0.029f;
    // A step length that makes the displacement exactly 2.5 units.
    const float halfUnits = static_cast<float>(2.5 / 13000);
    const auto row = [](const char* heading, float h, float dt, qint64 dx, qint64 dy) {
        QTest::addRow("heading %s, dt %g -> (%lld,%lld)", heading, double(dt), dx, dy)
            << h << dt << dx << dy;
    };
    row("0", 0, step, 377, 0);
    row("pi/2", pi / 2, step, 0, 377);
    row("pi", pi, step, -377, 0);
    row("-pi/2", -pi / 2, step, 0, -377);
    row("0", 0, halfUnits, 3, 0);
    row("pi", pi, halfUnits, -2, 0);
    row("pi/2", pi / 2, halfUnits, 0, 3);
    row("-pi/2", -pi / 2, halfUnits, 0, -2);
}

void TestPlayer::move() {
    QFETCH(float, heading);
    QFETCH(float, dt);
    QFETCH(qint64, dx);
    QFETCH(qint64, dy);
    Player player(1);
    player.heading = heading;
    player.position = {1000000, -1000000};
    player.move(dt);
    QCOMPARE(player.position, (Position{1000000 + dx, -1000000 + dy}));
    QCOMPARE(player.heading, heading);
}

void TestPlayer::turning() {
    Player both(1);
    both.heading = 1.0f;
    both.turningLeft = both.turningRight = true;
    both.move(0.029f);
    QVERIFY(qAbs(both.heading - 1.0f) < 1e-6f);

    // The turn comes before the move, so the first step already bends the path.
    Player left(2);
    left.turningLeft = true;
    left.move(0.029f);
    QCOMPARE(left.heading, static_cast<float>(-0.029f * 3.14));
    QVERIFY(left.position.y < 0);
    QVERIFY(left.position.x < 377);
}

QTEST_APPLESS_MAIN(TestPlayer)
#include "tst_player.moc"
