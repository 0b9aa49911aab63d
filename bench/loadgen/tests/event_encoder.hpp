/*
 * Builds the event protocol's messages as byte strings from the decoder's own structures, so tests
 * can round-trip, cut and damage them. ValueWriter appends fixed-width little-endian values,
 * seven-bit variable-length numbers and zigzag-signed numbers to one string. IdDeltas shortens
 * ascending id lists. Each encode starts with the message's type byte: 1 for a welcome, 2 for a
 * world state, 3 for a step. A step's body is built by sections and framed by stepMessage, which
 * tests may call apart to splice in their own sections.
 */
#pragma once

// The event protocol's messages as a server writes them (docs/protocol.md), built for the
// tests from the decoder's own structures.

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "event_messages.hpp"

namespace loadgen::testing {

// Each method appends to out and returns the writer, so calls chain.
class ValueWriter {
public:
    ValueWriter& u8(std::uint8_t value)
    {
        out += static_cast<char>(value);
        return *this;
    }
    // Low byte first: 0x04030201 is written as 01 02 03 04.
    ValueWriter& u32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    ValueWriter& f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }
    // Seven bits per byte, lowest first, with the high bit set on every byte but the last. For
    // example, 300 becomes 0xAC 0x02, and anything below 0x80 takes one byte.
    ValueWriter& uint(std::uint64_t value)
    {
        while (value >= 0x80) {
            u8(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        return u8(static_cast<std::uint8_t>(value));
    }
    // Zigzag mapping, so small magnitudes of either sign stay short: 0→0, -1→1, 1→2, 5→10.
    ValueWriter& sint(std::int64_t value)
    {
        return uint((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
    }
    // Red, green, blue, high byte first; bits above 24 are dropped.
    ValueWriter& rgb(std::uint32_t value) { return u8(static_cast<std::uint8_t>(value >> 16)).u8(static_cast<std::uint8_t>(value >> 8)).u8(static_cast<std::uint8_t>(value)); }
    // The prefix counts bytes, not characters, so "ë" counts as two.
    ValueWriter& text(const std::string& value)
    {
        uint(value.size());
        out += value;
        return *this;
    }
    // No length prefix; the reader must know where these bytes end.
    ValueWriter& bytes(const std::string& value)
    {
        out += value;
        return *this;
    }

    std::string out;
};

// Ids in ascending order, each as the difference from the one before.
class IdDeltas {
public:
    // The first id is written whole since last_ starts at 0. Herd deaths 4, 9 become 4, 5. Ids
    // must ascend, or the unsigned difference wraps.
    void write(ValueWriter& writer, std::uint64_t id)
    {
        writer.uint(id - last_);
        last_ = id;
    }

private:
    std::uint64_t last_ = 0;
};

inline std::string encode(const events::Welcome& welcome)
{
    return ValueWriter().u8(1).uint(welcome.version).uint(welcome.playerId).out;
}

inline std::string encode(const events::WorldState& state)
{
    using events::PlayerState;
    ValueWriter w;
    w.u8(2).uint(state.step).uint(state.nextTrailId).uint(state.players.size());
    for (const auto& p : state.players) {
        w.uint(p.id).u8(p.flags).rgb(p.colour).sint(p.position.x).sint(p.position.y).f32(p.heading).sint(p.score);
        // Trail and name appear only when their flag is set, so the decoder reads the same flags
        // to know whether they follow.
        if (p.flags & PlayerState::Drawing)
            w.uint(p.trail);
        if (p.flags & PlayerState::Named)
            w.text(p.name);
    }
    w.uint(state.trails.size());
    for (const auto& trail : state.trails) {
        // Needs at least one point. Later points are written as the change in each step's move.
        // For (10,5),(13,5),(16,5),(18,6), the moves are (3,0),(3,0),(2,1), which are written as
        // (3,0),(0,0),(-1,1).
        w.uint(trail.id).rgb(trail.colour).uint(trail.points.size()).sint(trail.points[0].x).sint(trail.points[0].y);
        events::Point stride;
        for (std::size_t i = 1; i < trail.points.size(); ++i) {
            const events::Point next{trail.points[i].x - trail.points[i - 1].x, trail.points[i].y - trail.points[i - 1].y};
            w.sint(next.x - stride.x).sint(next.y - stride.y);
            stride = next;
        }
    }
    return w.out;
}

// The step's sections as (tag, content), in tag order, empty ones left out.
inline std::vector<std::pair<std::uint64_t, std::string>> sections(const events::Step& step)
{
    std::vector<std::pair<std::uint64_t, std::string>> all;
    // Empty sections are skipped entirely. Each written section begins with its entry count.
    const auto add = [&](std::uint64_t tag, std::size_t count, auto writeEach) {
        if (count == 0)
            return;
        ValueWriter w;
        w.uint(count);
        writeEach(w);
        all.emplace_back(tag, w.out);
    };
    add(1, step.joins.size(), [&](ValueWriter& w) { for (const auto& j : step.joins) w.uint(j.id).rgb(j.colour); });
    add(2, step.names.size(), [&](ValueWriter& w) { IdDeltas ids; for (const auto& n : step.names) { ids.write(w, n.id); w.text(n.name); } });
    add(3, step.respawns.size(), [&](ValueWriter& w) { IdDeltas ids; for (const auto& r : step.respawns) { ids.write(w, r.id); w.sint(r.position.x).sint(r.position.y).f32(r.heading); } });
    add(4, step.keys.size(), [&](ValueWriter& w) { IdDeltas ids; for (const auto& k : step.keys) { ids.write(w, k.id); w.u8(k.held); } });
    add(5, step.leaves.size(), [&](ValueWriter& w) { IdDeltas ids; for (const auto id : step.leaves) ids.write(w, id); });
    add(6, step.gaps.size(), [&](ValueWriter& w) { IdDeltas ids; for (const auto id : step.gaps) ids.write(w, id); });
    // Built apart because firstNewTrail precedes the count; opener ids are written as they are,
    // not as deltas.
    if (!step.trailOpeners.empty()) {
        ValueWriter w;
        w.uint(step.firstNewTrail).uint(step.trailOpeners.size());
        for (const auto id : step.trailOpeners)
            w.uint(id);
        all.emplace_back(7, w.out);
    }
    add(8, step.wallDeaths.size(), [&](ValueWriter& w) { for (const auto& d : step.wallDeaths) w.uint(d.victim).uint(d.killer); });
    add(9, step.herdDeaths.size(), [&](ValueWriter& w) { IdDeltas ids; for (const auto id : step.herdDeaths) ids.write(w, id); });
    return all;
}

// No section count is written, so the sections run to the message's end. Each section is tag, byte
// length, content, which lets a reader skip tags it does not know.
inline std::string stepMessage(std::uint64_t step, std::uint32_t check, const std::vector<std::pair<std::uint64_t, std::string>>& sections)
{
    ValueWriter w;
    w.u8(3).uint(step).u32(check);
    for (const auto& [tag, content] : sections)
        w.uint(tag).uint(content.size()).bytes(content);
    return w.out;
}

inline std::string encode(const events::Step& step)
{
    return stepMessage(step.step, step.check, sections(step));
}

} // namespace loadgen::testing
