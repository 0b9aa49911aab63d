#pragma once

#include "coordinates.h"

#include <unordered_map>
#include <vector>

class Patch;

// The patches filed in one block, listed by the squares of a finer grid that their bounds,
// widened by the collision test's reach, overlap. The collision test then looks only at the
// patches listed for the square the player stands in: a crowd leaves thousands of patches in
// the few blocks around it, and checking each one's bounds for every player in every step would
// cost more than everything else the step does. Patches are only ever added, and their bounds
// only grow, so a listing never goes stale.
class TrailGrid {
public:
    // Lists the patch in the squares its widened bounds overlap now and did not before (when
    // it had bounds before at all).
    void cover(const Patch* patch, const BoundingBox* before, const BoundingBox& now);
    // The patches whose widened bounds may hold the point; null when there are none.
    const std::vector<const Patch*>* near(const Position& point) const;

private:
    std::unordered_map<quint64, std::vector<const Patch*>> patchesBySquare;
};
