#pragma once

#include "coordinates.h"
#include "playerid.h"
#include "protocol/binary/trailpoints.h"
#include "protocol/colour.h"
#include "protocol/wholetrailtext.h"

#include <QString>
#include <vector>

// Numbers trail patches 1, 2, 3, … in creation order over the whole process; only the Patch
// constructor changes it.
extern quint32 nextPatchId;

class Block;
struct TrailRun;

// One unbroken stretch of one player's trail. Owned by the block it is filed in, which keeps it
// until the world is cleared.
class Patch {
public:
    Patch();
    Patch(const Patch&) = delete;
    Patch& operator=(const Patch&) = delete;

    // Appends p and returns the fragment that tells clients about this one point: the opening
    // fragment (with the colour) for the first point, a continuing one after that.
    QString addPoint(const Position& p);
    // Gives back the room that the points and the text grew into.
    void squeeze();

    std::vector<Position> points;
    // Set by the creator before the first point, which writes it into the patch's text.
    protocol::Rgb color = 0;
    // The player who drew it; 0 for a patch that no player drew.
    PlayerId owner = 0;
    const quint32 id;
    // Meaningful once the first point is added; lets the collision test pass over a whole patch
    // with one test.
    BoundingBox bounds;
    // The whole patch for a client that joins, always up to date: each point is written into it
    // as it is added, whether or not the patch will grow again.
    protocol::WholeTrailText text;
    // The same points for a client of the event protocol that joins.
    protocol::binary::TrailPoints codedPoints;
    // The block the patch is filed in, told whenever the patch grows; null until it is filed.
    Block* block = nullptr;
    // The run of its block's texts that holds the patch's text; null until it is filed.
    TrailRun* run = nullptr;
};
