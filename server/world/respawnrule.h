#pragma once

// How a new life chooses where it starts and which way it heads.
enum class RespawnRule {
    // One placement near the nearest living player, heading anywhere: in a crowd a new life
    // often starts facing a trail it cannot avoid.
    AnyHeading,
    // Placements by the same rule and headings all round, and failing a start with nothing in
    // reach of a second and a half, placements beside a few others of the crowd: the safest
    // start wins, ties going to a random one.
    ClearWayAhead,
};
