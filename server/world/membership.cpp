#include "patch.h"
#include "protocol/messages.h"
#include "world.h"

void World::addPlayer(PlayerId id) {
    auto player = std::make_shared<Player>(id);
    // Ids are never handed out twice; should one come again, filing a second player under it
    // would leave a block listing a player the table does not hold.
    if (!players.emplace(id, player).second)
        return;
    blockOf(BlockCoord(player->position)).players.insert(player);
    record.joins.push_back({id, player->color});
    sender->sendPlayerPieces(id, trailSnapshot());
    sender->sendWorldState(id, *this);
}

// Blocks in table order and, inside each, patches in table order: the order clients have always
// received the trails in.
QList<QByteArray> World::trailSnapshot() {
    protocol::TrailSnapshot snapshot;
    for (const auto& block : blocks)
        block.second->texts.appendTo(snapshot);
    return snapshot.finish();
}

void World::removePlayer(PlayerId id) {
    // Keeps the player alive until the end, after both tables have let go of it.
    const std::shared_ptr<Player> player = findPlayer(id);
    if (!player)
        return;
    unfile(player);
    players.erase(id);
    if (players.empty()) {
        clear();
        return;
    }

    record.leaves.push_back(id);
    const QString notice = protocol::playerLeft(id);
    for (const auto& entry : players)
        sender->sendPlayerData(entry.first, notice);
}

void World::clear() {
    // Fresh tables rather than emptied ones: the tables' sizes decide the order of their walks,
    // and so the course of the game, which must be that of a fresh server.
    trailsChanged.clear(); // the blocks it names go now
    blocks = decltype(blocks)();
    if (players.empty())
        players = decltype(players)();
    trailPoints = 0;
    respawnedSinceFiling.clear();
    // Whoever stays sees the world start afresh on a new connection.
    record.clearEvents();
    for (const auto& entry : players) {
        Player& player = *entry.second;
        player.position = {};
        player.alive = false;
        player.score = 0;
        player.currentPatch = nullptr;
        blockOf(BlockCoord(player.position)).players.insert(entry.second);
    }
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
