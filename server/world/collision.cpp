#include "patch.h"
#include "world.h"

#include <cmath>

namespace {

constexpr qint64 reach = 500;
constexpr qint64 hitBound = reach * reach;

// 500 times the single-precision cosine (or sine), truncated toward zero.
qint64 lookAhead(double angleFunctionValue) {
    return static_cast<qint64>(static_cast<double>(static_cast<float>(angleFunctionValue)) * reach);
}

} // namespace

bool World::hitsTrail(const Player& player) const {
    return trailHitBy(player) != nullptr;
}

const Patch* World::trailHitBy(const Player& player) const {
    const double heading = player.heading;
    const qint64 vx = lookAhead(std::cos(heading));
    const qint64 vy = lookAhead(std::sin(heading));
    const Position& at = player.position;
    const BlockCoord cell(at);

    for (qint32 i = cell.x() - 1; i <= cell.x() + 1; ++i) {
        for (qint32 j = cell.y() - 1; j <= cell.y() + 1; ++j) {
            const auto block = blocks.find(BlockCoord(i, j));
            if (block == blocks.end())
                continue;
            // Only patches whose bounds, widened by the reach, may hold the player's position.
            const std::vector<const Patch*>* nearby = block->second->grid.near(at);
            if (!nearby)
                continue;
            for (const Patch* candidate : *nearby) {
                const Patch& patch = *candidate;
                // The patch being drawn always holds the player's own position and the points
                // just behind it.
                if (&patch == player.currentPatch || !patch.bounds.contains(at, reach))
                    continue;
                for (const Position& point : patch.points) {
                    const qint64 dx = point.x - at.x;
                    const qint64 dy = point.y - at.y;
                    // An open half-disc ahead: a point level with the player never counts.
                    if (dx * vx + dy * vy > 0 && dx * dx + dy * dy < hitBound)
                        return &patch;
                }
            }
        }
    }
    return nullptr;
}
