#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "event_messages.hpp"

class Player;

namespace loadgen::events {

// Where two worlds differ: the players and trails that are not the same in both, and how
// many trail points were compared.
struct WorldComparison {
    std::uint64_t players = 0;
    std::uint64_t trails = 0;
    std::uint64_t trailPoints = 0;
    // The step or the next trail id.
    bool counters = false;

    std::uint64_t differences() const { return players + trails + (counters ? 1 : 0); }
};

// The world as a client of the event protocol rebuilds it: every player and every trail,
// advanced step by step from the events alone. Heads move by the game's own arithmetic (the
// server's Player::move), so a difference from the server is a fault of the protocol, not
// of a copy.
class EventWorld {
public:
    EventWorld();
    ~EventWorld();
    EventWorld(EventWorld&&) noexcept;
    EventWorld& operator=(EventWorld&&) noexcept;

    bool loaded() const { return loaded_; }
    std::uint64_t step() const { return step_; }
    std::uint64_t trailPointCount() const;

    // Replaces everything held by a world state.
    void load(const WorldState& state);
    // Applies the next step in the server's order. Returns nullptr, or what did not fit the
    // world (a step out of order, a player or trail nobody knows), having applied the rest.
    const char* apply(const Step& step);
    // The check value of the players as they stand (docs/protocol.md, "Check value").
    std::uint32_t checkValue() const;
    WorldComparison compare(const WorldState& state) const;
    // The world as the server would send it.
    WorldState state() const;

private:
    struct Someone;
    Someone* find(std::uint64_t id);
    void join(std::uint64_t id, std::uint32_t colour);
    void moveAndDraw();
    void scoreDeathOf(const Someone& victim);

    bool loaded_ = false;
    std::uint64_t step_ = 0;
    std::uint64_t nextTrailId_ = 0;
    std::map<std::uint64_t, Someone> players_;
    std::unordered_map<std::uint64_t, TrailState> trails_;
    // The first problem of the step being applied.
    const char* problem_ = nullptr;
};

} // namespace loadgen::events
