/*
 * Patch points enter only through addPoint, which keeps the bounds, the whole-trail text and the
 * coded points in step, and returns the fragment for clients. A filed patch's block is told of
 * each growth. nextPatchId gives each patch its id at construction.
 */
#include "patch.h"

#include "block.h"
#include "protocol/messages.h"

quint32 nextPatchId = 0;

Patch::Patch()
    : id(++nextPatchId) {}

QString Patch::addPoint(const Position& p) {
    QString fragment;
    // Copied before extend so that patchGrew receives the old bounds; a first point has none, so
    // null goes instead.
    const BoundingBox before = bounds;
    const bool first = points.empty();
    if (first) {
        bounds = {p, p};
        const BlockCoord cell(p);
        text.start(id, color, cell.x(), cell.y(), p.x, p.y);
        fragment = protocol::openingTrailFragment(id, color, cell.x(), cell.y(), p.x, p.y);
    } else {
        bounds.extend(p);
        text.addPoint(p.x, p.y);
        // Clients file every fragment of a patch under the cell of its first point.
        const BlockCoord cell(points.front());
        fragment = protocol::continuingTrailFragment(id, cell.x(), cell.y(), p.x, p.y);
    }
    points.push_back(p);
    codedPoints.addPoint(p.x, p.y);
    if (block)
        block->patchGrew(*this, first ? nullptr : &before);
    return fragment;
}

void Patch::squeeze() {
    points.shrink_to_fit();
    text.squeeze();
    codedPoints.squeeze();
}
