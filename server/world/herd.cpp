/*
 * Builds one step's Herd from the player table. Every player becomes a member at its table index,
 * but only the living are filed under their cell's key and counted. The later searches walk those
 * cells. markDead clears the flag and the count without unfiling, so the searches skip members by
 * their flag.
 */
#include "herd.h"

#include "player.h"

Herd::Herd(const boost::unordered_map<PlayerId, std::shared_ptr<Player>>& players) {
    members.reserve(players.size());
    for (const auto& entry : players) {
        const Player& player = *entry.second;
        if (player.alive) {
            const BlockCoord cell(player.position);
            // members.size() before the push below is the index this player is about to get.
            membersByCell[cellKey(cell.x(), cell.y())].push_back(members.size());
            ++living;
        }
        members.push_back({player.position, entry.second.get(), player.alive});
    }
}

bool Herd::anyoneElseAliveWithin(std::size_t self, qint64 reach) const {
    const Position& at = members[self].position;
    return findAlive(at, reach, [&](std::size_t index) {
        return index != self && squaredDistance(members[index].position, at) <= reach * reach;
    });
}

bool Herd::anyoneElseAlive(std::size_t self) const {
    return living > (members[self].alive ? 1u : 0u);
}

void Herd::markDead(std::size_t index) {
    if (members[index].alive) {
        members[index].alive = false;
        --living;
    }
}
