#include "block.h"

#include "patch.h"
#include "player.h"

Block::Block(const BlockCoord& coord)
    : coord(coord) {}

void Block::file(quint64 key, std::shared_ptr<Patch> patch) {
    patch->grid = &grid;
    if (!patch->points.empty())
        grid.cover(patch.get(), nullptr, patch->bounds);
    patches.emplace(key, std::move(patch));
}
