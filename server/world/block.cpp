#include "block.h"

#include "patch.h"
#include "player.h"

Block::Block(const BlockCoord& coord)
    : coord(coord) {}

void Block::file(quint64 key, std::shared_ptr<Patch> patch) {
    patch->block = this;
    if (!patch->points.empty())
        grid.cover(patch.get(), nullptr, patch->bounds);
    patches.emplace(key, std::move(patch));
    trailsTextCurrent = false;
}

void Block::patchGrew(const Patch& patch, const BoundingBox* before) {
    trailsTextCurrent = false;
    if (!before || !(before->min == patch.bounds.min && before->max == patch.bounds.max))
        grid.cover(&patch, before, patch.bounds);
}

const QByteArray& Block::trailsText() {
    if (trailsTextCurrent)
        return madeTrailsText;
    // Sized first so that the text takes one allocation of exactly its size: it is kept for as
    // long as the block stays unchanged.
    qsizetype size = 0;
    for (const auto& entry : patches)
        size += entry.second->text.size() + 1;
    QByteArray text;
    text.reserve(size);
    for (const auto& entry : patches) {
        if (!text.isEmpty())
            text.append(',');
        entry.second->text.appendTo(text);
    }
    madeTrailsText = std::move(text);
    trailsTextCurrent = true;
    return madeTrailsText;
}
