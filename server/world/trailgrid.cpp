#include "trailgrid.h"

namespace {

// Side of a square in world units: a tenth of a cell, a few seconds of travel.
constexpr qint64 squareSize = 4000;
// The collision test's reach, by which it widens every patch's bounds.
constexpr qint64 reach = 500;

qint64 squareOf(qint64 worldValue) {
    return worldValue >= 0 ? worldValue / squareSize : (worldValue - squareSize + 1) / squareSize;
}

quint64 squareKey(qint64 x, qint64 y) {
    return (static_cast<quint64>(static_cast<quint32>(x)) << 32) | static_cast<quint32>(y);
}

// The squares a box widened by the reach overlaps: BoundingBox::contains with that margin holds
// for x from min.x - reach up to, not including, max.x + reach.
struct SquareRange {
    qint64 x0 = 1, x1 = 0, y0 = 1, y1 = 0; // empty unless made from a box

    SquareRange() = default;
    explicit SquareRange(const BoundingBox& box)
        : x0(squareOf(box.min.x - reach))
        , x1(squareOf(box.max.x + reach - 1))
        , y0(squareOf(box.min.y - reach))
        , y1(squareOf(box.max.y + reach - 1)) {}

    bool holds(qint64 x, qint64 y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
};

} // namespace

void TrailGrid::cover(const Patch* patch, const BoundingBox* before, const BoundingBox& now) {
    const SquareRange range(now);
    const SquareRange listed = before ? SquareRange(*before) : SquareRange();
    for (qint64 x = range.x0; x <= range.x1; ++x) {
        for (qint64 y = range.y0; y <= range.y1; ++y) {
            if (!listed.holds(x, y))
                patchesBySquare[squareKey(x, y)].push_back(patch);
        }
    }
}

const std::vector<const Patch*>* TrailGrid::near(const Position& point) const {
    const auto square = patchesBySquare.find(squareKey(squareOf(point.x), squareOf(point.y)));
    return square == patchesBySquare.end() ? nullptr : &square->second;
}
