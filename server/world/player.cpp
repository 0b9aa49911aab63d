#include "player.h"

#include "random.h"

#include <cmath>

namespace {

constexpr float speed = 13000;    // world units per second
constexpr double turnRate = 3.14; // radians per second

// Single-precision results of functions evaluated in double precision.
float cosine(float angle) {
    return static_cast<float>(std::cos(static_cast<double>(angle)));
}

float sine(float angle) {
    return static_cast<float>(std::sin(static_cast<double>(angle)));
}

// The displacement along one axis for a direction component, in whole world units rounded half
// up (2.5 to 3, -2.5 to -2); flooring in single precision keeps the step's 377 units exact.
qint64 wholeUnits(float component, float step) {
    const float shifted = static_cast<float>(static_cast<double>(component) * step + 0.5);
    return static_cast<qint64>(static_cast<float>(std::floor(static_cast<double>(shifted))));
}

} // namespace

Player::Player(PlayerId id)
    : id(id) {
    color = protocol::brightColourAtHue(random15::draw() % 360);
    newGapInterval();
}

void Player::move(float dt) {
    moveAlong(position, heading, turningLeft, turningRight, dt);
}

void Player::moveAlong(Position& position, float& heading, bool left, bool right, float dt) {
    if (left)
        heading = static_cast<float>(heading - dt * turnRate);
    if (right)
        heading = static_cast<float>(heading + dt * turnRate);
    const float step = static_cast<float>(static_cast<double>(dt) * speed);
    position.x += wholeUnits(cosine(heading), step);
    position.y += wholeUnits(sine(heading), step);
}

void Player::newGapInterval() {
    gapInterval =
        static_cast<float>(random15::draw() * 0.5 / random15::maximum + static_cast<double>(0.8f));
}
