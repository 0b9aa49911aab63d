#include "world.h"

#include <limits>

quint64 nextPatchKey = 0;

std::shared_ptr<Player> World::nearestLivingPlayer(Position position) const {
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
