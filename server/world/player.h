#pragma once

#include "coordinates.h"
#include "playerid.h"
#include "protocol/colour.h"

#include <QString>
#include <optional>

class Patch;
class World;

// The avatar of one connected client. Held by shared pointers in the world's player table and in
// the player set of the block it is listed in; it owns nothing.
class Player {
public:
    explicit Player(PlayerId id);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Advances heading and position by dt seconds.
    void move(float dt);
    // The same motion for any position and heading, turning as the flags say.
    static void moveAlong(Position& position, float& heading, bool left, bool right, float dt);
    // Draws how long the player draws before its next gap: 0.8 to 1.3 seconds.
    void newGapInterval();
    // Applies one command word from the player's client.
    void handleCommand(QString command, World& world);

    float heading = 0; // radians, never normalised
    Position position;
    float gapTimer = 0; // seconds since the current drawing stretch began
    float gapInterval = 0;
    // The patch receiving the player's points, owned by a block; null while nothing is drawn.
    Patch* currentPatch = nullptr;
    bool turningLeft = false;
    bool turningRight = false;
    // The turning last recorded for the step events.
    bool recordedLeft = false;
    bool recordedRight = false;
    protocol::Rgb color = 0;
    bool alive = false;
    qint32 score = 0;
    // Empty until the player chooses one; only clients of the event protocol see it.
    QString name;
    // The name asked for last and not yet shown; empty when none waits.
    QString nextName;
    // The step whose events last gave the player a new name; none before the first.
    std::optional<qint64> renamedAtStep;
    const PlayerId id;

private:
    void respawn(World& world);
};
