#pragma once

#include "coordinates.h"
#include "trailgrid.h"
#include "trailtexts.h"

#include <boost/unordered_map.hpp>
#include <memory>
#include <set>

class Patch;
class Player;

// What lies in one grid cell: the players listed in it and the trail patches filed under it.
// Created on demand when a player is first listed in its cell and kept until the world is cleared.
class Block {
public:
    explicit Block(const BlockCoord& coord);
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Ordered by address; players are made with make_shared, so this is also the order of their
    // ownership records.
    std::set<std::shared_ptr<Player>> players;
    // Files a patch under a key from nextPatchKey and lists it in the grid and the texts.
    void file(quint64 key, std::shared_ptr<Patch> patch);
    // Told by a filed patch that has just taken a point; before is its bounds until then, null
    // for its first point.
    void patchGrew(const Patch& patch, const BoundingBox* before);

    // The only owner of its patches. Keys come from nextPatchKey and never repeat.
    boost::unordered_map<quint64, std::shared_ptr<Patch>> patches;
    const BlockCoord coord;
    // The filed patches by where they are, for the collision test.
    TrailGrid grid;
    // The filed patches' texts in table order, for joins.
    TrailTexts texts;
    // Whether the world has the block in its list of blocks whose texts are to be made again.
    bool awaitingRefresh = false;
};
