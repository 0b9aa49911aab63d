#pragma once

#include "coordinates.h"
#include "playerid.h"

#include "protocol/colour.h"
#include <QString>
#include <vector>

// What happened in one step, and between it and the step before, as plain values: the world
// records each event once, and every protocol renders the record in its own way. Positions,
// trail points and scores are not listed: they follow from these events and the rules.
struct StepEvents {
    struct Join {
        PlayerId id;
        protocol::Rgb colour;
    };
    struct Name {
        PlayerId id;
        QString name;
    };
    struct Respawn {
        PlayerId id;
        Position position;
        float heading;
    };
    struct Keys {
        PlayerId id;
        bool left;
        bool right;
    };
    struct TrailOpen {
        PlayerId player;
        quint32 trail;
    };
    struct WallDeath {
        PlayerId victim;
        PlayerId trailOwner; // the player who drew the trail it hit
    };

    // Numbers the steps 1, 2, 3, … over the whole process.
    qint64 step = 0;

    // Between the step before and this one, in the order they happened.
    std::vector<Join> joins;
    std::vector<Name> names; // the last name of each player
    std::vector<Respawn> respawns;
    std::vector<PlayerId> leaves;
    // Turning as it stands at this step's move, for every player whose keys changed since.
    std::vector<Keys> keys;

    // In the step, each list in the order the step made its events.
    std::vector<PlayerId> gaps; // players whose trail ended (a gap began)
    std::vector<TrailOpen> opens; // trail ids count up by one in this order
    std::vector<WallDeath> wallDeaths; // the order decides who scores from whom
    std::vector<PlayerId> herdDeaths;
    std::vector<PlayerId> restartHints;

    // Forgets the events, keeping the step number.
    void clearEvents() {
        const qint64 number = step;
        *this = {};
        step = number;
    }
};
