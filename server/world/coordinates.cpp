#include "coordinates.h"

namespace {

// Boost's hash_combine, fixed to a 32-bit hash word so that the cell map's order, which decides
// outcomes of the step, is the same on every platform.
quint32 combine(quint32 seed, qint32 value) {
    return seed ^ (static_cast<quint32>(value) + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

quint32 cellHash(qint32 x, qint32 y) {
    return combine(combine(0, x), y);
}

} // namespace

qint32 cellOf(qint64 worldValue) {
    // Integer division truncates toward zero; shifting negative values by one cell less one
    // unit turns that into a floor.
    const qint64 cell =
        worldValue >= 0 ? worldValue / blockSize : (worldValue - blockSize + 1) / blockSize;
    return static_cast<qint32>(cell);
}

BlockCoord::BlockCoord(qint32 x, qint32 y)
    : m_x(x)
    , m_y(y)
    , m_hash(cellHash(x, y)) {}

BlockCoord::BlockCoord(Position point)
    : BlockCoord(cellOf(point.x), cellOf(point.y)) {}
