#include "herd.h"

#include "player.h"
#include "world.h"

Herd::Herd(const boost::unordered_map<PlayerId, std::shared_ptr<Player>>& players) {
    members.reserve(players.size());
    for (const auto& entry : players) {
        const Player& player = *entry.second;
        if (player.alive) {
            const BlockCoord cell(player.position);
            membersByCell[cellKey(cell.x(), cell.y())].push_back(members.size());
            ++living;
        }
        members.push_back({player.position, entry.second.get(), player.alive});
    }
}

quint64 Herd::cellKey(qint32 x, qint32 y) {
    return (static_cast<quint64>(static_cast<quint32>(x)) << 32) | static_cast<quint32>(y);
}

bool Herd::anyoneElseAliveWithin(std::size_t self, qint64 reach) const {
    const Position& at = members[self].position;
    const BlockCoord home(at);
    const qint64 squaredReach = reach * reach;
    const auto anyoneIn = [&](qint32 x, qint32 y) {
        const auto cell = membersByCell.find(cellKey(x, y));
        if (cell == membersByCell.end())
            return false;
        for (std::size_t index : cell->second) {
            const Member& other = members[index];
            if (index != self && other.alive && squaredDistance(other.position, at) <= squaredReach)
                return true;
        }
        return false;
    };
    // The own cell first: in a crowd the answer is almost always there.
    if (anyoneIn(home.x(), home.y()))
        return true;
    // Anybody within reach stands within this many cells in each direction.
    const qint32 cells = static_cast<qint32>((reach + blockSize - 1) / blockSize);
    for (qint32 x = home.x() - cells; x <= home.x() + cells; ++x) {
        for (qint32 y = home.y() - cells; y <= home.y() + cells; ++y) {
            if ((x != home.x() || y != home.y()) && anyoneIn(x, y))
                return true;
        }
    }
    return false;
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
