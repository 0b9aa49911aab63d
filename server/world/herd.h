#pragma once

#include "coordinates.h"
#include "playerid.h"

#include <boost/unordered_map.hpp>
#include <memory>
#include <unordered_map>
#include <vector>

class Player;

// The players of one step's herd check, in table order and filed by cell. The herd rules only
// ask whether anybody else alive is within a distance, never who is nearest, so a search looks
// at the cells within reach and stops at the first one it finds: a crowd costs little, where a
// scan for the nearest would visit every player for every player.
class Herd {
public:
    struct Member {
        Position position;
        Player* player;
        bool alive;
    };

    explicit Herd(const boost::unordered_map<PlayerId, std::shared_ptr<Player>>& players);

    // Whether a living member other than members[self] is at most reach away.
    bool anyoneElseAliveWithin(std::size_t self, qint64 reach) const;
    bool anyoneElseAlive(std::size_t self) const;
    void markDead(std::size_t index);

    std::vector<Member> members;

private:
    static quint64 cellKey(qint32 x, qint32 y);

    std::unordered_map<quint64, std::vector<std::size_t>> membersByCell;
    std::size_t living = 0;
};
