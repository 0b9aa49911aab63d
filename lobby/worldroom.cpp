/*
 * Decides how many more players the lobby may send to each world, and which world a player goes
 * to. freeSeats combines the world's last reported figures with the seats handed out since then.
 * chooseWorld uses it first for the asked-for world, then to pick the fullest world that still has
 * room.
 */
#include "worldroom.h"

#include <limits>

qint64 WorldRoom::freeSeats() const {
    if (!ready || refusedSinceAnswer)
        return 0;
    // A capacity of zero means no cap, so room is unbounded.
    if (capacity == 0)
        return std::numeric_limits<qint64>::max();
    // For example, capacity 10, 7 players and 4 seats handed out give max(0, -1) = 0, never a
    // negative count.
    return std::max<qint64>(0, capacity - players - seatsHandedOut);
}

Choice chooseWorld(const std::vector<WorldRoom>& worlds, const QString& asked) {
    Choice choice;
    if (!asked.isEmpty()) {
        const auto named = std::find_if(worlds.cbegin(), worlds.cend(),
                                        [&](const WorldRoom& world) { return world.name == asked; });
        if (named != worlds.cend() && named->freeSeats() > 0) {
            choice.world = static_cast<int>(named - worlds.cbegin());
            return choice;
        }
        // A world that answers and is not ready has no room; one that is ready but refused a
        // player, or has every seat handed out, is full as well.
        const bool full = named != worlds.cend() &&
                          (named->refusedSinceAnswer ||
                           (named->capacity > 0 && named->players + named->seatsHandedOut >=
                                                       named->capacity));
        choice.notice = unavailableNotice(asked, full ? Unavailable::Full : Unavailable::NotRunning);
    }
    // Starting at -1 lets an empty world, with 0 taken, still win. The strict comparison keeps the
    // first world on a tie.
    qint64 fullest = -1;
    for (size_t i = 0; i < worlds.size(); ++i) {
        const WorldRoom& world = worlds[i];
        const qint64 taken = world.players + world.seatsHandedOut;
        if (world.freeSeats() > 0 && taken > fullest) {
            fullest = taken;
            choice.world = static_cast<int>(i);
        }
    }
    return choice;
}
