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

// The offset of a new life's place from `anchor`: 4000 to 24000, mostly on the side of the origin
// where the last one was seen.
Position drawPlaceNear(Position anchor, Position lastSeen) {
    const float u = static_cast<float>(random15::draw() * 2.0 / random15::maximum - 1);
    // The direction of the last position seen from the origin; 0 for the origin itself.
    const double base = std::atan2(static_cast<double>(static_cast<float>(lastSeen.y)),
                                   static_cast<double>(static_cast<float>(lastSeen.x)));
    // The cube keeps most spawns close to the base direction.
    const float theta = static_cast<float>(base + static_cast<double>(u) * u * u * pi);
    const float distance = static_cast<float>(
        (random15::draw() * 0.5 / random15::maximum + static_cast<double>(0.1f)) * blockSize);
    // Conversion to an integer truncates toward zero.
    anchor.x = static_cast<qint64>(static_cast<double>(anchor.x) +
                                   std::cos(static_cast<double>(theta)) * distance);
    anchor.y = static_cast<qint64>(static_cast<double>(anchor.y) +
                                   std::sin(static_cast<double>(theta)) * distance);
    return anchor;
}

// Where a new life starts by the game's own rule: near the living player nearest to where the
// last one was seen (near there itself when nobody lives).
Position drawPlace(const World& world, Position lastSeen) {
    // The player respawning is not alive, so it is never its own answer.
    const std::shared_ptr<Player> nearest = world.nearestLivingPlayer(lastSeen);
    return drawPlaceNear(nearest ? nearest->position : lastSeen, lastSeen);
}

float drawHeading() {
    return static_cast<float>(random15::draw() * (2 * pi) / random15::maximum);
}

struct Start {
    Position position;
    float heading = 0;
};

// Headings tried at each place, evenly around from a random first one.
constexpr int headingsTried = 16;
// Places tried near the living player nearest to where the last life was seen, then near a few
// others of the crowd around it, where the way may be clearer at its edge.
constexpr int placesNearest = 16;
constexpr int othersTried = 8;
constexpr int placesNearOthers = 4;
constexpr qint64 crowdReach = 2 * blockSize;
// How far from the player beside it a place lies at most.
constexpr qint64 placeReach = 24000;
// A second and a half of travel, and as many steps of the living heads' paths.
constexpr qint64 sight = 19500;
constexpr int stepsPredicted = 52;
constexpr float stepSeconds = 0.029f;
// How far a head can get in a second and a half in the direction of each sector beside its
// heading (22.5 degrees each), holding a key for up to most of a second: the full way ahead,
// less and less to the sides, and behind only the loop of a hard turn.
constexpr std::array<qint64, headingsTried / 2 + 1> reach = {19500, 19500, 19500, 19500, 17000,
                                                            14000, 10000, 7000, 5000};
// A head further than this from a place cannot come within sight of it in a second and a half.
constexpr qint64 headsConsidered = 2 * sight;

// A living head and the trail it is about to draw over the next second and a half if it keeps
// its keys, gaps aside: worked out the first time a place near it asks.
class HeadPath {
public:
    explicit HeadPath(const Player& player)
        : player(player) {}

    const Position& head() const { return player.position; }

    const std::vector<Position>& points() {
        if (path.empty()) {
            Position at = player.position;
            float heading = player.heading;
            for (int step = 0; step < stepsPredicted; ++step) {
                Player::moveAlong(at, heading, player.turningLeft, player.turningRight, stepSeconds);
                path.push_back(at);
            }
        }
        return path;
    }

private:
    const Player& player;
    std::vector<Position> path;
};

// The nearest obstacle in each sector around a place, as a squared distance up to the sight:
// trail points already drawn, and the points living heads are about to draw.
class Surroundings {
public:
    Surroundings(const World& world, Position at, float first, std::vector<HeadPath>& heads)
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
        for (HeadPath& head : heads) {
            if (squaredDistance(head.head(), at) <= headsConsidered * headsConsidered) {
                for (const Position& point : head.points())
                    consider(point);
            }
        }
    }

    // How safe a start along the heading of `sector` is: the nearest obstacle in each direction
    // as a share of how far a head gets that way, the least of them, up to 1 (nothing in reach).
    double safety(int sector) const {
        double least = 1;
        for (int k = -headingsTried / 2; k <= headingsTried / 2; ++k) {
            const double way = static_cast<double>(reach[std::abs(k)]);
            const double room = static_cast<double>(nearest[(sector + k + headingsTried) % headingsTried]);
            least = std::min(least, room / (way * way));
        }
        return least;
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

// The living heads that may come near one of the places tried, around `centre`.
std::vector<HeadPath> headsAround(const World& world, Position centre) {
    constexpr qint64 within = crowdReach + placeReach + headsConsidered;
    std::vector<HeadPath> heads;
    for (const auto& entry : world.players) {
        const Player& player = *entry.second;
        if (player.alive && squaredDistance(player.position, centre) <= within * within)
            heads.emplace_back(player);
    }
    return heads;
}

// The living players a new life may start beside: the nearest to where the last one was seen,
// then a few others drawn from the crowd within reach of it.
std::vector<Position> anchors(const World& world, Position lastSeen) {
    const std::shared_ptr<Player> nearest = world.nearestLivingPlayer(lastSeen);
    if (!nearest)
        return {lastSeen};
    std::vector<Position> crowd;
    for (const auto& entry : world.players) {
        const Player& player = *entry.second;
        if (player.alive && &player != nearest.get() &&
            squaredDistance(player.position, nearest->position) <= crowdReach * crowdReach)
            crowd.push_back(player.position);
    }
    std::vector<Position> chosen{nearest->position};
    for (int i = 0; i < othersTried && !crowd.empty(); ++i) {
        const std::size_t drawn = static_cast<std::size_t>(random15::draw()) % crowd.size();
        chosen.push_back(crowd[drawn]);
        crowd[drawn] = crowd.back();
        crowd.pop_back();
    }
    return chosen;
}

// The safest start among places beside the nearest living player and, failing one with nothing
// in reach, beside others of the crowd; the first start with nothing in reach ends the search.
// Each place's headings begin at a random angle, so among equally safe starts the one taken is
// a random one.
Start clearWayAhead(const World& world, Position lastSeen) {
    const std::vector<Position> besides = anchors(world, lastSeen);
    std::vector<HeadPath> heads = headsAround(world, besides.front());
    Start best;
    double bestSafety = -1;
    for (std::size_t anchor = 0; anchor < besides.size() && bestSafety < 1; ++anchor) {
        const int places = anchor == 0 ? placesNearest : placesNearOthers;
        for (int place = 0; place < places && bestSafety < 1; ++place) {
            const Position at = drawPlaceNear(besides[anchor], lastSeen);
            const float first = drawHeading();
            const Surroundings around(world, at, first, heads);
            for (int sector = 0; sector < headingsTried; ++sector) {
                const double safety = around.safety(sector);
                if (safety > bestSafety) {
                    best = {at, static_cast<float>(first + sector * 2 * pi / headingsTried)};
                    bestSafety = safety;
                }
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
