#include "block.h"

#include "patch.h"
#include "player.h"

Block::Block(const BlockCoord& coord)
    : coord(coord) {}
