/*
 * Turns command words from a player's client into small actions on that player: key presses and
 * releases set or clear the turning flags, and a space press respawns a player who is dead.
 * Player::handleCommand walks a fixed table of word and action pairs and calls every entry whose
 * word equals the text.
 */
#include "protocol/commands.h"

#include "player.h"
#include "world.h"

#include <QStringView>

namespace {

struct Command {
    QStringView word;
    void (*apply)(Player& player, World& world);
};

} // namespace

void Player::handleCommand(QString command, World& world) {
    // Words match exactly and case-sensitively; any other text is ignored without a reply.
    static constexpr Command commands[] = {
        {protocol::commands::leftDown, [](Player& p, World&) { p.turningLeft = true; }},
        {protocol::commands::leftUp, [](Player& p, World&) { p.turningLeft = false; }},
        {protocol::commands::rightDown, [](Player& p, World&) { p.turningRight = true; }},
        {protocol::commands::rightUp, [](Player& p, World&) { p.turningRight = false; }},
        {protocol::commands::spaceDown,
         [](Player& p, World& w) {
             // A space press from a living player changes nothing.
             if (!p.alive)
                 p.respawn(w);
         }},
    };
    for (const Command& c : commands) {
        if (command == c.word)
            c.apply(*this, world);
    }
}
