#pragma once

#include "coordinates.h"
#include "playerid.h"

#include <boost/unordered_map.hpp>
#include <memory>
#include <unordered_map>
#include <vector>

class Player;

// The players of one step, in table order, the living ones filed by cell, for the phases that
// ask who is near whom. Those rules only ask about the players within a distance, so a search
// looks at the cells within reach: a crowd costs little, where a scan of the table would visit
// every player for every player.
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
    // Calls visit with the player of every living member strictly less than reach away from at.
    template <typename Visit>
    void forEachAliveCloserThan(const Position& at, qint64 reach, Visit visit) const {
        findAlive(at, reach, [&](std::size_t index) {
            if (squaredDistance(members[index].position, at) < reach * reach)
                visit(*members[index].player);
            return false;
        });
    }
    void markDead(std::size_t index);

    std::vector<Member> members;

private:
    static quint64 cellKey(qint32 x, qint32 y) {
        return (static_cast<quint64>(static_cast<quint32>(x)) << 32) | static_cast<quint32>(y);
    }

    // Offers found the index of each living member filed in the cells that can hold a point at
    // most reach away from at, the own cell first, until found answers true; answers whether it
    // did.
    template <typename Found> bool findAlive(const Position& at, qint64 reach, Found found) const {
        const BlockCoord home(at);
        const auto anyoneIn = [&](qint32 x, qint32 y) {
            const auto cell = membersByCell.find(cellKey(x, y));
            if (cell == membersByCell.end())
                return false;
            for (std::size_t index : cell->second) {
                if (members[index].alive && found(index))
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

    std::unordered_map<quint64, std::vector<std::size_t>> membersByCell;
    std::size_t living = 0;
};
