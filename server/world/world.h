#pragma once

#include "block.h"
#include "coordinates.h"
#include "isendplayerdata.h"
#include "player.h"
#include "playerid.h"
#include "respawnrule.h"
#include "stepevents.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <boost/unordered_map.hpp>
#include <deque>
#include <memory>
#include <set>
#include <vector>

class Herd;

// Numbers the filing keys of trail patches 1, 2, 3, … over all blocks and the whole process.
extern quint64 nextPatchKey;

// The game state: the grid of cells and the table of connected players.
//
// Between steps every player of the table is listed in exactly one block, and after a step that
// block is its cell's; only a respawn moves a player out of its cell before the next step re-files
// it. Blocks and patches are removed only all at once, by clear, which also lets go of every
// player's currentPatch, so a player's currentPatch stays valid.
class World {
public:
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Advances the game by dt seconds and sends every player the world update.
    void step(float dt);
    // Files a new, dead player at the origin and sends it every trail drawn so far.
    void addPlayer(PlayerId id);
    // Unfiles the player and tells everybody else; the last player to leave clears the world, so
    // that an idle server is as a fresh one. An unknown id does nothing.
    void removePlayer(PlayerId id);
    // Removes every block and trail. Players still in the table start again as they joined: dead,
    // at the origin, without score. Player ids and patch ids and keys keep counting up.
    void clear();

    // Every trail in the world, as the text sent to a newcomer, in pieces mostly shared with the
    // blocks' cached texts.
    QList<QByteArray> trailSnapshot();
    // The points of every trail drawn since the world was last cleared.
    qint64 trailPointCount() const { return trailPoints; }

    // The living player nearest to position, the first in table order among equals; empty when
    // no player is alive.
    std::shared_ptr<Player> nearestLivingPlayer(Position position) const;
    // Told by a player that respawned: it stands away from the block that lists it until the
    // next step files it anew.
    void noteRespawn(PlayerId id);
    // Asks for a name that clients of the event protocol show, from the next step on, or once
    // the player may be renamed again; a name it has already changes nothing, and an unknown id
    // does nothing. The name is taken as it is: it was checked where it came in.
    void rename(PlayerId id, const QString& name);
    // Empty for an id that is not in the table; never adds an entry.
    std::shared_ptr<Player> findPlayer(PlayerId id) const;
    // Whether the player has run into a trail ahead of it in the blocks around it.
    bool hitsTrail(const Player& player) const;
    // The patch the player has run into, the first found; null when none.
    const Patch* trailHitBy(const Player& player) const;

    // What has happened since the last step, recorded as it happens and handed to the sender at
    // the end of the next step.
    const StepEvents& events() const { return record; }

    // Not owned; set by the owner before any player joins or any step runs.
    ISendPlayerData* sender = nullptr;
    RespawnRule respawnRule = RespawnRule::AnyHeading;
    // Iteration order of both tables decides outcomes of the step, hence Boost's own hash and
    // table rather than the standard library's.
    boost::unordered_map<BlockCoord, std::shared_ptr<Block>> blocks;
    boost::unordered_map<PlayerId, std::shared_ptr<Player>> players;

private:
    using PlayerSet = std::set<std::shared_ptr<Player>>;

    Block& blockOf(const BlockCoord& cell);
    std::shared_ptr<Player> nearestLivingPlayerByScan(Position position) const;

    // The phases of a step, in the order step runs them.
    void showWaitingNames();
    void recordKeys();
    void moveAndDrawTrails(float dt, PlayerSet& moved, QStringList& trailFragments);
    void fileMovedPlayers(const PlayerSet& moved);
    void killTrailHitters(Herd& herd);
    void enforceHerdDistance(Herd& herd);
    QString playerListText() const;
    void broadcast(const QString& text) const;
    void refreshTrailTexts();
    void handOverEvents();

    void advance(const std::shared_ptr<Player>& player, Block& block, float dt, PlayerSet& leaving,
                 PlayerSet& moved, QStringList& trailFragments);
    QString draw(Patch& patch, const Position& at);
    void scoreDeathOf(const Herd& herd, const Player& victim);
    void unfile(const std::shared_ptr<Player>& player);

    qint64 trailPoints = 0;
    // Blocks whose trails the step has changed, by the step of their first change since their
    // texts were last made.
    struct ChangedBlock {
        Block* block;
        qint64 since;
    };
    std::deque<ChangedBlock> trailsChanged;
    qint64 stepCount = 0;
    // Emptied when the step files every player in the block of its cell.
    std::vector<PlayerId> respawnedSinceFiling;
    // Players with a name waiting to be shown.
    std::set<PlayerId> renamesWaiting;
    StepEvents record;
};
