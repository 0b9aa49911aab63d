/*
 * For example, points (10,0), (12,0), (14,0) write 10,0 whole, then 2,0 against the initial zero
 * step, then 0,0.
 */
#include "trailpoints.h"

namespace protocol::binary {

void TrailPoints::addPoint(qint64 x, qint64 y) {
    if (points++ == 0) {
        out.sint(x).sint(y);
    } else {
        const qint64 dx = x - lastX;
        const qint64 dy = y - lastY;
        out.sint(dx - stepX).sint(dy - stepY);
        stepX = dx;
        stepY = dy;
    }
    lastX = x;
    lastY = y;
}

} // namespace protocol::binary
