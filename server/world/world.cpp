#include "world.h"

#include <algorithm>
#include <limits>

quint64 nextPatchKey = 0;

namespace {

// The living players nearest to a position among those offered, all of them when several are
// equally near.
class NearestSearch {
public:
    explicit NearestSearch(Position at)
        : at(at) {}

    void offer(const Player& player) {
        if (!player.alive)
            return;
        const qint64 d = squaredDistance(player.position, at);
        if (d < best) {
            best = d;
            nearest.assign(1, &player);
        } else if (d == best &&
                   std::find(nearest.begin(), nearest.end(), &player) == nearest.end()) {
            nearest.push_back(&player);
        }
    }

    Position at;
    qint64 best = std::numeric_limits<qint64>::max();
    std::vector<const Player*> nearest;
};

// The least distance from at to any point outside the square of cells that reaches `ring` cells
// from home in each direction, a cell's lower edges included and upper edges not.
qint64 distanceOutOfRing(const Position& at, const BlockCoord& home, qint32 ring) {
    const qint64 left = at.x - (qint64(home.x()) - ring) * blockSize;
    const qint64 right = (qint64(home.x()) + ring + 1) * blockSize - at.x;
    const qint64 below = at.y - (qint64(home.y()) - ring) * blockSize;
    const qint64 above = (qint64(home.y()) + ring + 1) * blockSize - at.y;
    return std::min({left, right, below, above});
}

} // namespace

// Searches outward ring by ring through the blocks, which list every player in the cell of its
// position, except the players respawned since the last step: those are offered first, from
// their own list. A search stops once nobody outside the rings searched can be as near as the
// nearest found, and gives way to a walk of the whole table once the rings hold more cells than
// the table holds players.
std::shared_ptr<Player> World::nearestLivingPlayer(Position position) const {
    NearestSearch search(position);
    for (PlayerId id : respawnedSinceFiling) {
        if (const auto entry = players.find(id); entry != players.end())
            search.offer(*entry->second);
    }
    const BlockCoord home(position);
    const auto offerCell = [&](qint32 x, qint32 y) {
        const auto block = blocks.find(BlockCoord(x, y));
        if (block == blocks.end())
            return;
        for (const std::shared_ptr<Player>& player : block->second->players)
            search.offer(*player);
    };
    for (qint32 ring = 0;; ++ring) {
        if (qint64(2 * ring + 1) * (2 * ring + 1) > qint64(players.size()))
            return nearestLivingPlayerByScan(position);
        for (qint32 x = home.x() - ring; x <= home.x() + ring; ++x) {
            const bool side = x == home.x() - ring || x == home.x() + ring;
            for (qint32 y = home.y() - ring; y <= home.y() + ring; y += side ? 1 : 2 * ring)
                offerCell(x, y);
        }
        const qint64 outside = distanceOutOfRing(position, home, ring);
        // Strictly nearer: somebody outside as near as the nearest found may come first in the
        // table.
        if (search.best < outside * outside)
            break;
    }
    if (search.nearest.empty())
        return nullptr;
    if (search.nearest.size() > 1) {
        for (const auto& entry : players) {
            if (std::find(search.nearest.begin(), search.nearest.end(), entry.second.get()) !=
                search.nearest.end())
                return entry.second;
        }
    }
    return findPlayer(search.nearest.front()->id);
}

std::shared_ptr<Player> World::nearestLivingPlayerByScan(Position position) const {
    qint64 best = std::numeric_limits<qint64>::max();
    const std::shared_ptr<Player>* nearest = nullptr;
    for (const auto& entry : players) {
        const Player& player = *entry.second;
        if (!player.alive)
            continue;
        const qint64 d = squaredDistance(player.position, position);
        if (d < best) {
            best = d;
            nearest = &entry.second;
        }
    }
    return nearest ? *nearest : nullptr;
}

void World::noteRespawn(PlayerId id) {
    respawnedSinceFiling.push_back(id);
    if (const std::shared_ptr<Player> player = findPlayer(id))
        record.respawns.push_back({id, player->position, player->heading});
}

std::shared_ptr<Player> World::findPlayer(PlayerId id) const {
    const auto entry = players.find(id);
    return entry != players.end() ? entry->second : nullptr;
}

Block& World::blockOf(const BlockCoord& cell) {
    auto entry = blocks.find(cell);
    if (entry == blocks.end())
        entry = blocks.emplace(cell, std::make_shared<Block>(cell)).first;
    return *entry->second;
}
