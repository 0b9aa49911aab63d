#pragma once

#include <QtGlobal>
#include <cstddef>

// A point in world units. Clients see a world value times 0.01, so 100 world units make one
// display unit.
struct Position {
    qint64 x = 0;
    qint64 y = 0;

    friend bool operator==(const Position&, const Position&) = default;
};

// Exact while the result stays below 2^63. Unsigned arithmetic wraps where signed overflow would
// be undefined, and gives the same result whenever it is exact. Inline for the searches among
// players, which ask it for many pairs in every step.
inline qint64 squaredDistance(const Position& a, const Position& b) {
    const quint64 dx = static_cast<quint64>(a.x) - static_cast<quint64>(b.x);
    const quint64 dy = static_cast<quint64>(a.y) - static_cast<quint64>(b.y);
    return static_cast<qint64>(dx * dx + dy * dy);
}

// Width of one grid cell in world units.
inline constexpr qint64 blockSize = 40000;

// The index of the cell column (or row) holding a world coordinate; floors for negative values
// so that every cell is exactly blockSize wide, the one left of the origin included.
qint32 cellOf(qint64 worldValue);

// The integer address of one grid cell. The hash is cached because the cell map looks cells up
// many times per step; x and y never change after construction, so it stays valid.
class BlockCoord {
public:
    BlockCoord(qint32 x, qint32 y);
    explicit BlockCoord(Position point);

    qint32 x() const { return m_x; }
    qint32 y() const { return m_y; }
    quint32 hash() const { return m_hash; }

    friend bool operator==(const BlockCoord& a, const BlockCoord& b) {
        return a.m_x == b.m_x && a.m_y == b.m_y;
    }

private:
    qint32 m_x;
    qint32 m_y;
    quint32 m_hash;
};

// The hook through which Boost's hash, and so the world's cell map, hashes a cell.
inline std::size_t hash_value(const BlockCoord& coord) {
    return coord.hash();
}

// The bounds of a trail patch. Has no meaningful default: its owner sets both corners to the
// first point before any other use.
struct BoundingBox {
    Position min;
    Position max;

    void extend(const Position& p) {
        if (p.x < min.x)
            min.x = p.x;
        if (p.y < min.y)
            min.y = p.y;
        if (p.x > max.x)
            max.x = p.x;
        if (p.y > max.y)
            max.y = p.y;
    }

    // Lower edges inclusive, upper edges exclusive, each moved out by the margin. Inline because
    // the collision test asks it for every patch near every living player in every step.
    bool contains(const Position& p, qint64 margin) const {
        return min.x <= p.x + margin && min.y <= p.y + margin && p.x < max.x + margin &&
               p.y < max.y + margin;
    }
};
