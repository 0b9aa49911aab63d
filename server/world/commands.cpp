#include "protocol/commands.h"

#include "player.h"
#include "protocol/messages.h"
#include "random.h"
#include "world.h"

#include <QStringView>
#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

struct Command {
    QStringView word;
    void (*apply)(Player& player, World& world);
};

} // namespace

void Player::handleCommand(QString command, World& world) {
    // Words match exactly and case-sensitively; any other text is ignored without a reply.
    static constexpr Command commands[] = {
        {protocol::commands::leftDown, [](Player& p, World&) { p.turningLeft = true; }},
        {protocol::commands::leftUp, [](Player& p, World&) { p.turningLeft = false; }},
        {protocol::commands::rightDown, [](Player& p, World&) { p.turningRight = true; }},
        {protocol::commands::rightUp, [](Player& p, World&) { p.turningRight = false; }},
        {protocol::commands::spaceDown,
         [](Player& p, World& w) {
             if (!p.alive)
                 p.respawn(w);
         }},
    };
    for (const Command& c : commands) {
        if (command == c.word)
            c.apply(*this, world);
    }
}

// The random draws are made in a fixed order (spread, distance, heading, gap) so that a seeded
// source gives the same placement every time.
void Player::respawn(World& world) {
    const float u = static_cast<float>(random15::draw() * 2.0 / random15::maximum - 1);
    // The direction of the last position seen from the origin; 0 for the origin itself.
    const double base = std::atan2(static_cast<double>(static_cast<float>(position.y)),
                                   static_cast<double>(static_cast<float>(position.x)));
    // The cube keeps most spawns close to the base direction.
    const float theta = static_cast<float>(base + static_cast<double>(u) * u * u * pi);
    const float distance = static_cast<float>(
        (random15::draw() * 0.5 / random15::maximum + static_cast<double>(0.1f)) * blockSize);

    // This player is not alive, so it is never its own answer.
    if (const std::shared_ptr<Player> nearest = world.nearestLivingPlayer(position))
        position = nearest->position;
    // Conversion to an integer truncates toward zero.
    position.x = static_cast<qint64>(static_cast<double>(position.x) +
                                     std::cos(static_cast<double>(theta)) * distance);
    position.y = static_cast<qint64>(static_cast<double>(position.y) +
                                     std::sin(static_cast<double>(theta)) * distance);

    heading = static_cast<float>(random15::draw() * 6.283185307179586 / random15::maximum);
    alive = true;
    currentPatch = nullptr;
    gapTimer = 0;
    newGapInterval();
    // The player stays in its old block until the next step notices the new cell.
    world.noteRespawn(id);
    world.sender->sendPlayerData(id, protocol::steeringHint());
}
