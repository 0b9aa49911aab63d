#pragma once

// How a new life chooses where it starts and which way it heads.
enum class RespawnRule {
    // One placement near the nearest living player, heading anywhere: in a crowd a new life
    // often starts facing a trail it cannot avoid.
    AnyHeading,
    // A few placements by the same rule and headings all round; the one with the most room to
    // steer ahead wins, ties going to a random one. Any heading when none is clear.
    ClearWayAhead,
};
