#include "patch.h"

#include "protocol/messages.h"
#include "trailgrid.h"

quint32 nextPatchId = 0;

Patch::Patch()
    : id(++nextPatchId) {}

QString Patch::addPoint(const Position& p) {
    QString text;
    if (points.empty()) {
        bounds.min = p;
        bounds.max = p;
        if (grid)
            grid->cover(this, nullptr, bounds);
        const BlockCoord cell(p);
        text = protocol::openingTrailFragment(id, color, cell.x(), cell.y(), p.x, p.y);
    } else {
        const BoundingBox before = bounds;
        bounds.extend(p);
        if (grid && !(before.min == bounds.min && before.max == bounds.max))
            grid->cover(this, &before, bounds);
        // Clients file every fragment of a patch under the cell of its first point.
        const BlockCoord cell(points.front());
        text = protocol::continuingTrailFragment(id, cell.x(), cell.y(), p.x, p.y);
    }
    points.push_back(p);
    return text;
}

QString Patch::toString() const {
    Q_ASSERT(!points.empty());
    const BlockCoord cell(points.front());
    return protocol::wholeTrailObject(protocol::pointList(points), id, color, cell.x(), cell.y());
}
