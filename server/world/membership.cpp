#include "patch.h"
#include "protocol/messages.h"
#include "protocol/values.h"
#include "world.h"

#include <QStringList>

void World::addPlayer(PlayerId id) {
    auto player = std::make_shared<Player>(id);
    // Ids are never handed out twice; should one come again, filing a second player under it
    // would leave a block listing a player the table does not hold.
    if (!players.emplace(id, player).second)
        return;
    blockOf(BlockCoord(player->position)).players.insert(player);

    QStringList trails;
    for (const auto& block : blocks) {
        for (const auto& patch : block.second->patches)
            trails.append(patch.second->toString());
    }
    sender->sendPlayerData(id, protocol::trailSnapshot(protocol::listText(trails)));
}

void World::removePlayer(PlayerId id) {
    // Keeps the player alive until the end, after both tables have let go of it.
    const std::shared_ptr<Player> player = findPlayer(id);
    if (!player)
        return;
    unfile(player);
    players.erase(id);

    const QString notice = protocol::playerLeft(id);
    for (const auto& entry : players)
        sender->sendPlayerData(entry.first, notice);
}

// Usually the block of the player's cell; after a respawn and before the next step, the block
// of the cell it respawned from, which only a search finds.
void World::unfile(const std::shared_ptr<Player>& player) {
    const auto home = blocks.find(BlockCoord(player->position));
    if (home != blocks.end() && home->second->players.erase(player) > 0)
        return;
    for (const auto& block : blocks) {
        if (block.second->players.erase(player) > 0)
            return;
    }
}
