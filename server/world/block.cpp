/*
 * Keeps a block's grid and texts in step with its patches. file sets each patch's block and
 * registers it. patchGrew updates the texts every time but the grid only when the bounds changed.
 */
#include "block.h"

#include "patch.h"
#include "player.h"

Block::Block(const BlockCoord& coord)
    : coord(coord) {}

void Block::file(quint64 key, std::shared_ptr<Patch> patch) {
    patch->block = this;
    // A patch with no points has no bounds yet, so its first patchGrew, with a null before, covers
    // it instead.
    if (!patch->points.empty())
        grid.cover(patch.get(), nullptr, patch->bounds);
    patches.emplace(key, std::move(patch));
    texts.filed(patches, key);
}

void Block::patchGrew(const Patch& patch, const BoundingBox* before) {
    TrailTexts::grew(patch);
    if (!before || !(before->min == patch.bounds.min && before->max == patch.bounds.max))
        grid.cover(&patch, before, patch.bounds);
}
