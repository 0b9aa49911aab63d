#pragma once

#include "coordinates.h"
#include "trailgrid.h"

#include <QByteArray>
#include <boost/unordered_map.hpp>
#include <memory>
#include <set>

class Patch;
class Player;

// What lies in one grid cell: the players listed in it and the trail patches filed under it.
// Created on demand when a player is first listed in its cell and kept for the life of the world.
class Block {
public:
    explicit Block(const BlockCoord& coord);
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Ordered by address; players are made with make_shared, so this is also the order of their
    // ownership records.
    std::set<std::shared_ptr<Player>> players;
    // Files a patch under a key from nextPatchKey and lists it in the grid.
    void file(quint64 key, std::shared_ptr<Patch> patch);
    // Told by a filed patch that has just taken a point; before is its bounds until then, null
    // for its first point.
    void patchGrew(const Patch& patch, const BoundingBox* before);
    // The whole-trail objects of the filed patches in table order, joined with ",". Made again
    // only when a patch was filed or has grown since, so a join mostly shares text made for an
    // earlier one.
    const QByteArray& trailsText();

    // The only owner of its patches. Keys come from nextPatchKey and never repeat.
    boost::unordered_map<quint64, std::shared_ptr<Patch>> patches;
    const BlockCoord coord;
    // The filed patches by where they are, for the collision test.
    TrailGrid grid;

private:
    QByteArray madeTrailsText;
    // Filing a patch may reorder the whole table, so any change makes the text again.
    bool trailsTextCurrent = false;
};
