#include "player.h"
#include "protocol/messages.h"
#include "random.h"
#include "world.h"

#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

// Where a new life may start: 4000 to 24000 from the living player nearest to where the last
// one was seen (from there itself when nobody lives), mostly on its side of the origin.
Position drawPlace(const World& world, Position lastSeen) {
    const float u = static_cast<float>(random15::draw() * 2.0 / random15::maximum - 1);
    // The direction of the last position seen from the origin; 0 for the origin itself.
    const double base = std::atan2(static_cast<double>(static_cast<float>(lastSeen.y)),
                                   static_cast<double>(static_cast<float>(lastSeen.x)));
    // The cube keeps most spawns close to the base direction.
    const float theta = static_cast<float>(base + static_cast<double>(u) * u * u * pi);
    const float distance = static_cast<float>(
        (random15::draw() * 0.5 / random15::maximum + static_cast<double>(0.1f)) * blockSize);

    // The player respawning is not alive, so it is never its own answer.
    Position place = lastSeen;
    if (const std::shared_ptr<Player> nearest = world.nearestLivingPlayer(lastSeen))
        place = nearest->position;
    // Conversion to an integer truncates toward zero.
    place.x = static_cast<qint64>(static_cast<double>(place.x) +
                                  std::cos(static_cast<double>(theta)) * distance);
    place.y = static_cast<qint64>(static_cast<double>(place.y) +
                                  std::sin(static_cast<double>(theta)) * distance);
    return place;
}

float drawHeading() {
    return static_cast<float>(random15::draw() * (2 * pi) / random15::maximum);
}

struct Start {
    Position position;
    float heading = 0;
};

// A second of straight travel is what a player needs to see a trail and turn away; half a second
// more, going straight or turning either way, is the room the look ahead asks for.
constexpr int stepsNeeded = 35;
constexpr int stepsLookedAhead = 52;
constexpr int placesTried = 4;
constexpr int headingsTried = 16;

// Steps of room ahead: the straight way alone while it is shorter than a second; past that, the
// three ways together, so that any clear start ranks above every start that is not.
int roomAhead(const World& world, const Start& start) {
    const int straight = world.clearStepsAhead(start.position, start.heading, World::Turn::None,
                                               stepsLookedAhead);
    if (straight < stepsNeeded)
        return straight;
    return stepsNeeded + straight +
           world.clearStepsAhead(start.position, start.heading, World::Turn::Left,
                                 stepsLookedAhead) +
           world.clearStepsAhead(start.position, start.heading, World::Turn::Right,
                                 stepsLookedAhead);
}

// The start with the most room among a few places and headings all round. Each place's headings
// begin at a random angle, so that among equally roomy starts the one taken is a random one.
Start clearWayAhead(const World& world, Position lastSeen) {
    constexpr int mostRoom = stepsNeeded + 3 * stepsLookedAhead;
    Start best;
    int bestRoom = -1;
    for (int place = 0; place < placesTried; ++place) {
        Start start{drawPlace(world, lastSeen), drawHeading()};
        const float first = start.heading;
        for (int heading = 0; heading < headingsTried; ++heading) {
            start.heading = static_cast<float>(first + heading * 2 * pi / headingsTried);
            const int room = roomAhead(world, start);
            if (room > bestRoom) {
                best = start;
                bestRoom = room;
                if (room == mostRoom)
                    return best;
            }
        }
    }
    return best;
}

} // namespace

// Under the rule that takes any heading the random draws are made in a fixed order (spread,
// distance, heading, gap) so that a seeded source gives the same placement every time.
void Player::respawn(World& world) {
    if (world.respawnRule == RespawnRule::ClearWayAhead) {
        const Start start = clearWayAhead(world, position);
        position = start.position;
        heading = start.heading;
    } else {
        position = drawPlace(world, position);
        heading = drawHeading();
    }
    alive = true;
    currentPatch = nullptr;
    gapTimer = 0;
    newGapInterval();
    // The player stays in its old block until the next step notices the new cell.
    world.noteRespawn(id);
    world.sender->sendPlayerData(id, protocol::steeringHint());
}
