#pragma once

#include "coordinates.h"

#include <QRgb>
#include <QString>
#include <vector>

// Numbers trail patches 1, 2, 3, … in creation order over the whole process; only the Patch
// constructor changes it.
extern quint32 nextPatchId;

// One unbroken stretch of one player's trail. Owned by the block it is filed in, which keeps it
// for the life of the world.
class TrailGrid;

class Patch {
public:
    Patch();
    Patch(const Patch&) = delete;
    Patch& operator=(const Patch&) = delete;

    // Appends p and returns the fragment that tells clients about this one point: the opening
    // fragment (with the colour) for the first point, a continuing one after that.
    QString addPoint(const Position& p);
    // The whole patch, for a client that joins after it was drawn.
    QString toString() const;

    std::vector<Position> points;
    QRgb color = 0;
    const quint32 id;
    // Meaningful once the first point is added; lets the collision test pass over a whole patch
    // with one test.
    BoundingBox bounds;
    // The listing of the block the patch is filed in, which follows its bounds as they grow;
    // null until it is filed.
    TrailGrid* grid = nullptr;
};
