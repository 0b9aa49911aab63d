#include "herd.h"
#include "patch.h"
#include "protocol/messages.h"
#include "protocol/values.h"
#include "world.h"

#include <QStringList>
#include <vector>

namespace {

constexpr float gapLength = 0.2f; // seconds without trail between two drawing stretches
constexpr qint64 herdDistance = 80000;
constexpr qint64 restartHintDistance = 40000;
// Steps from a change of a block's trails to the making of its texts: about a second.
constexpr qint64 refreshDelay = 35;

} // namespace

void World::step(float dt) {
    showWaitingNames();
    recordKeys();
    QStringList trailFragments;
    PlayerSet moved;
    moveAndDrawTrails(dt, moved, trailFragments);
    fileMovedPlayers(moved);
    Herd herd(players); // who is where, for the two phases that ask who is near whom
    killTrailHitters(herd);
    enforceHerdDistance(herd);
    if (!players.empty() && sender->hasTextReaders())
        broadcast(protocol::worldUpdate(playerListText(), protocol::listText(trailFragments)));
    refreshTrailTexts();
    handOverEvents();
}

// Before the move: the keys as the move will use them, for the players whose keys changed since
// the step before.
void World::recordKeys() {
    for (const auto& entry : players) {
        Player& p = *entry.second;
        if (p.turningLeft == p.recordedLeft && p.turningRight == p.recordedRight)
            continue;
        p.recordedLeft = p.turningLeft;
        p.recordedRight = p.turningRight;
        record.keys.push_back({p.id, p.turningLeft, p.turningRight});
    }
}

// Phase 1. Players whose cell changed are only collected here, and taken out of their block
// after its walk, so that no set changes while it is walked and nobody moves twice.
void World::moveAndDrawTrails(float dt, PlayerSet& moved, QStringList& trailFragments) {
    for (const auto& entry : blocks) {
        Block& block = *entry.second;
        PlayerSet leaving;
        for (const std::shared_ptr<Player>& player : block.players) {
            if (player->alive)
                advance(player, block, dt, leaving, moved, trailFragments);
        }
        for (const std::shared_ptr<Player>& player : leaving)
            block.players.erase(player);
    }
}

void World::advance(const std::shared_ptr<Player>& player, Block& block, float dt,
                    PlayerSet& leaving, PlayerSet& moved, QStringList& trailFragments) {
    Player& p = *player;
    p.move(dt);
    if (p.currentPatch)
        trailFragments.append(draw(*p.currentPatch, p.position));

    bool start = false;
    if (BlockCoord(p.position) != block.coord) {
        leaving.insert(player);
        moved.insert(player);
        start = p.currentPatch != nullptr;
    }

    if (p.gapTimer >= p.gapInterval) {
        if (static_cast<double>(p.gapTimer) <
            static_cast<double>(p.gapInterval) + static_cast<double>(gapLength)) {
            if (p.currentPatch)
                record.gaps.push_back(p.id);
            p.currentPatch = nullptr;
        } else {
            p.gapTimer = 0;
            p.newGapInterval();
            if (!p.currentPatch)
                start = true;
        }
    }
    p.gapTimer = static_cast<float>(static_cast<double>(p.gapTimer) + dt);

    if (start) {
        // Filed in the block the player is leaving, although its points lie in the cell entered.
        auto patch = std::make_shared<Patch>();
        p.currentPatch = patch.get();
        patch->color = p.color;
        patch->owner = p.id;
        block.file(++nextPatchKey, patch);
        record.opens.push_back({p.id, patch->id});
        trailFragments.append(draw(*patch, p.position));
    }
}

QString World::draw(Patch& patch, const Position& at) {
    ++trailPoints;
    Block& block = *patch.block;
    if (!block.awaitingRefresh) {
        block.awaitingRefresh = true;
        trailsChanged.push_back({&block, stepCount});
    }
    return patch.addPoint(at);
}

// Phase 2.
void World::fileMovedPlayers(const PlayerSet& moved) {
    for (const std::shared_ptr<Player>& player : moved)
        blockOf(BlockCoord(player->position)).players.insert(player);
    respawnedSinceFiling.clear();
}

// Phase 3. Deaths count in table order, the herd's order: a player who dies later in the phase
// has already scored from the earlier deaths near it.
void World::killTrailHitters(Herd& herd) {
    for (std::size_t i = 0; i < herd.members.size(); ++i) {
        Player& player = *herd.members[i].player;
        if (!player.alive)
            continue;
        const Patch* hit = trailHitBy(player);
        if (!hit)
            continue;
        player.alive = false;
        herd.markDead(i);
        record.wallDeaths.push_back({player.id, hit->owner});
        sender->sendPlayerData(player.id, protocol::wallDeathNotice());
        scoreDeathOf(herd, player);
    }
}

void World::scoreDeathOf(const Herd& herd, const Player& victim) {
    herd.forEachAliveCloserThan(victim.position, herdDistance,
                                [](Player& witness) { ++witness.score; });
}

// Phase 4. A player who dies here counts as dead for the searches of the players after it.
// Asking the herd whether anybody else alive is within a distance gives the same answers as
// asking nearestLivingPlayer with the player left out, at a fraction of the cost: this phase
// asks for every living player in every step.
void World::enforceHerdDistance(Herd& herd) {
    for (std::size_t i = 0; i < herd.members.size(); ++i) {
        if (!herd.members[i].alive)
            continue;
        if (!herd.anyoneElseAlive(i))
            return;
        if (herd.anyoneElseAliveWithin(i, restartHintDistance))
            continue;
        Player& player = *herd.members[i].player;
        if (herd.anyoneElseAliveWithin(i, herdDistance)) {
            record.restartHints.push_back(player.id);
            sender->sendPlayerData(player.id, protocol::restartHint());
        } else {
            player.alive = false;
            herd.markDead(i);
            record.herdDeaths.push_back(player.id);
            sender->sendPlayerData(player.id, protocol::herdDeathNotice());
        }
    }
}

// Phase 5: every player, living or dead.
QString World::playerListText() const {
    QStringList objects;
    objects.reserve(static_cast<qsizetype>(players.size()));
    for (const auto& entry : players) {
        const Player& p = *entry.second;
        objects.append(protocol::playerObject(entry.first, p.position.x, p.position.y, p.color,
                                              p.alive, p.score));
    }
    return protocol::listText(objects);
}

// Phase 6: one and the same text for everybody, nothing selected by distance.
void World::broadcast(const QString& text) const {
    for (const auto& entry : players)
        sender->sendPlayerData(entry.first, text);
}

// After the phases: the texts of the blocks whose trails changed a while ago are made again, so
// that a join finds only the changes of the last moments left to make. A block that keeps
// changing is made again once per refreshDelay steps, not in every step.
void World::refreshTrailTexts() {
    ++stepCount;
    while (!trailsChanged.empty() && trailsChanged.front().since + refreshDelay <= stepCount) {
        Block& block = *trailsChanged.front().block;
        trailsChanged.pop_front();
        block.awaitingRefresh = false;
        block.texts.refresh();
    }
}

// Last: the record of this step goes out once, for the renderers of the other protocols, and
// the next one starts empty.
void World::handOverEvents() {
    ++record.step;
    // With nobody to tell, there is nothing to hand over, and maybe no sender.
    if (!players.empty())
        sender->sendStepEvents(*this, record);
    record.clearEvents();
}
