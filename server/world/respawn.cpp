#include "patch.h"
#include "player.h"
#include "protocol/messages.h"
#include "random.h"
#include "world.h"

#include <array>
#include <cmath>
#include <vector>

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

// Headings tried at each place, evenly around from a random first one, and the places tried.
constexpr int headingsTried = 16;
constexpr int placesTried = 16;
// A heading is as clear as the sector of 22.5 degrees around it and the three on each side
// (about 80 degrees each way): where a player can be within a second and a half, steering.
constexpr int sectorsBeside = 3;
// A second and a half of travel, and as many steps of the living heads' paths.
constexpr qint64 sight = 19500;
constexpr int stepsPredicted = 52;
constexpr float stepSeconds = 0.029f;
// Places lie within 24000 of the nearest living player; a head further from it than this cannot
// come within sight of one in a second and a half.
constexpr qint64 headsConsidered = 24000 + 2 * sight;

// The nearest obstacle in each sector around a place, as a squared distance up to the sight:
// trail points already drawn, and the points living heads are about to draw.
class Surroundings {
public:
    Surroundings(const World& world, Position at, float first, const std::vector<Position>& heads)
        : at(at)
        , first(first) {
        nearest.fill(sight * sight);
        const BlockCoord cell(at);
        for (qint32 i = cell.x() - 1; i <= cell.x() + 1; ++i) {
            for (qint32 j = cell.y() - 1; j <= cell.y() + 1; ++j) {
                const auto block = world.blocks.find(BlockCoord(i, j));
                if (block == world.blocks.end())
                    continue;
                for (const auto& entry : block->second->patches) {
                    const Patch& patch = *entry.second;
                    if (!patch.bounds.contains(at, sight))
                        continue;
                    for (const Position& point : patch.points)
                        consider(point);
                }
            }
        }
        for (const Position& point : heads)
            consider(point);
    }

    // The squared distance to the nearest obstacle ahead along the heading of `sector`.
    qint64 clearanceAhead(int sector) const {
        qint64 clearance = sight * sight;
        for (int k = sector - sectorsBeside; k <= sector + sectorsBeside; ++k)
            clearance = std::min(clearance, nearest[(k + headingsTried) % headingsTried]);
        return clearance;
    }

private:
    void consider(const Position& point) {
        const qint64 dx = point.x - at.x;
        const qint64 dy = point.y - at.y;
        const qint64 d2 = dx * dx + dy * dy;
        if (d2 >= sight * sight)
            return;
        const double turns = (std::atan2(double(dy), double(dx)) - first) / (2 * pi);
        const int sector =
            int(std::lround((turns - std::floor(turns)) * headingsTried)) % headingsTried;
        nearest[sector] = std::min(nearest[sector], d2);
    }

    const Position at;
    const float first;
    std::array<qint64, headingsTried> nearest;
};

// Where the living heads near `centre` will be over the next second and a half if they keep
// their keys: the trail they are about to draw, gaps aside.
std::vector<Position> headPaths(const World& world, Position centre) {
    std::vector<Position> points;
    for (const auto& entry : world.players) {
        const Player& player = *entry.second;
        if (!player.alive || squaredDistance(player.position, centre) > headsConsidered * headsConsidered)
            continue;
        Position at = player.position;
        float heading = player.heading;
        for (int step = 0; step < stepsPredicted; ++step) {
            Player::moveAlong(at, heading, player.turningLeft, player.turningRight, stepSeconds);
            points.push_back(at);
        }
    }
    return points;
}

// The clearest start among a few places and headings all round; the first place with a heading
// clear as far as the sight reaches ends the search. Each place's headings begin at a random
// angle, so among equally clear starts the one taken is a random one.
Start clearWayAhead(const World& world, Position lastSeen) {
    const std::shared_ptr<Player> nearest = world.nearestLivingPlayer(lastSeen);
    const std::vector<Position> heads = headPaths(world, nearest ? nearest->position : lastSeen);
    Start best;
    qint64 bestClearance = -1;
    for (int place = 0; place < placesTried && bestClearance < sight * sight; ++place) {
        const Position at = drawPlace(world, lastSeen);
        const float first = drawHeading();
        const Surroundings around(world, at, first, heads);
        for (int sector = 0; sector < headingsTried; ++sector) {
            const qint64 clearance = around.clearanceAhead(sector);
            if (clearance > bestClearance) {
                best = {at, static_cast<float>(first + sector * 2 * pi / headingsTried)};
                bestClearance = clearance;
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
