#include "world.h"

#include <utility>

namespace {

// A new name goes to every client of the event protocol, so a player is renamed at most once in
// this many steps (about three seconds); what it asks for meanwhile waits, the last ask winning.
constexpr qint64 renameIntervalSteps = 104;

} // namespace

void World::rename(PlayerId id, const QString& name) {
    const std::shared_ptr<Player> player = findPlayer(id);
    if (!player)
        return;
    // Asking for the name it has takes back one still waiting, and costs nobody anything.
    player->nextName = name == player->name ? QString() : name;
    if (!player->nextName.isEmpty())
        renamesWaiting.insert(id);
}

// Before the move: the names whose wait is over, recorded for the step to hand over.
void World::showWaitingNames() {
    for (auto waiting = renamesWaiting.begin(); waiting != renamesWaiting.end();) {
        const std::shared_ptr<Player> player = findPlayer(*waiting);
        const bool asked = player && !player->nextName.isEmpty();
        if (asked && player->renamedAtStep &&
            record.step - *player->renamedAtStep < renameIntervalSteps) {
            ++waiting;
            continue;
        }
        if (asked) {
            player->name = std::exchange(player->nextName, QString());
            player->renamedAtStep = record.step;
            record.names.push_back({player->id, player->name});
        }
        waiting = renamesWaiting.erase(waiting);
    }
}
