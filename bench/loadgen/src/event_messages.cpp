/*
 * Decodes the event protocol's server messages into the header's plain structs. Each decoder
 * checks the type byte through body, then reads the fields in wire order with one ValueReader. A
 * step is a step number and a check value, followed by tagged, length-prefixed sections. Each
 * section is read through a sub-reader of its own, so it cannot run into the next. Before any
 * vector is resized, its count is checked against the bytes left.
 */
#include "event_messages.hpp"

#include "event_values.hpp"

namespace loadgen::events {

namespace {

// A step section whose tag is none of these is skipped whole, since its length is known.
enum SectionTag : std::uint64_t { Joins = 1, Names, Respawns, Keys, Leaves, Gaps, Trails, WallDeaths, HerdDeaths };

// A reader past the type byte, or a failed one if the type is not the expected one.
ValueReader body(std::string_view message, ServerMessage type)
{
    ValueReader reader(message);
    // A message of another type still yields a reader, but a failed one, so every later field
    // reads as zero and the decoder reports failure.
    if (reader.u8() != static_cast<std::uint8_t>(type))
        reader.fail();
    return reader;
}

// Ids of a section ordered by id come as the difference from the id before, the first from 0.
class AscendingIds {
public:
    // Example: ids 3, 5 and 9 are sent as 3, 2 and 4.
    std::uint64_t next(ValueReader& reader) { return last_ += reader.uint(); }

private:
    std::uint64_t last_ = 0;
};

void readIds(ValueReader& section, std::vector<std::uint64_t>& ids)
{
    AscendingIds id;
    ids.resize(section.count());
    for (auto& each : ids)
        each = id.next(section);
}

// Reads one section's content into the step; false if the tag is unknown.
bool readSection(std::uint64_t tag, ValueReader& section, Step& step)
{
    // This accumulator serves only the Names, Respawns and Keys entries; joins, wall deaths and
    // trail openers carry plain ids.
    AscendingIds id;
    switch (tag) {
    case Joins:
        step.joins.resize(section.count(4));
        for (auto& join : step.joins)
            join = {section.uint(), section.rgb()};
        return true;
    case Names:
        step.names.resize(section.count(2));
        for (auto& name : step.names) {
            name.id = id.next(section);
            name.name = section.text();
        }
        return true;
    case Respawns:
        // Seven bytes at least: one for the id, one for each coordinate and four for the heading.
        step.respawns.resize(section.count(7));
        for (auto& respawn : step.respawns) {
            respawn.id = id.next(section);
            respawn.position.x = section.sint();
            respawn.position.y = section.sint();
            respawn.heading = section.f32();
        }
        return true;
    case Keys:
        step.keys.resize(section.count(2));
        for (auto& keys : step.keys) {
            keys.id = id.next(section);
            keys.held = section.u8();
        }
        return true;
    case Leaves:
        readIds(section, step.leaves);
        return true;
    case Gaps:
        readIds(section, step.gaps);
        return true;
    case Trails:
        // Openers take consecutive new trail ids from firstNewTrail on, so only that first id is
        // sent.
        step.firstNewTrail = section.uint();
        step.trailOpeners.resize(section.count());
        for (auto& opener : step.trailOpeners)
            opener = section.uint();
        return true;
    case WallDeaths:
        step.wallDeaths.resize(section.count(2));
        for (auto& death : step.wallDeaths)
            death = {section.uint(), section.uint()};
        return true;
    case HerdDeaths:
        readIds(section, step.herdDeaths);
        return true;
    default:
        return false;
    }
}

void clearEvents(Step& step)
{
    step.joins.clear();
    step.names.clear();
    step.respawns.clear();
    step.keys.clear();
    step.leaves.clear();
    step.gaps.clear();
    step.firstNewTrail = 0;
    step.trailOpeners.clear();
    step.wallDeaths.clear();
    step.herdDeaths.clear();
}

void readPlayer(ValueReader& reader, PlayerState& player)
{
    player.id = reader.uint();
    player.flags = reader.u8();
    player.colour = reader.rgb();
    player.position.x = reader.sint();
    player.position.y = reader.sint();
    player.heading = reader.f32();
    player.score = reader.sint();
    // Trail and name are on the wire only when their flag is set; otherwise they are reset, so a
    // reused PlayerState carries nothing over.
    player.trail = (player.flags & PlayerState::Drawing) ? reader.uint() : 0;
    player.name = (player.flags & PlayerState::Named) ? reader.text() : std::string();
}

// A trail's points after the first: each step from one point to the next is sent as how much
// it differs from the step before, so straight stretches cost two zero bytes a point.
void readTrail(ValueReader& reader, TrailState& trail)
{
    trail.id = reader.uint();
    trail.colour = reader.rgb();
    const std::size_t points = reader.count(2);
    if (points == 0) {
        reader.fail(); // a trail has at least its first point
        return;
    }
    trail.points.resize(points);
    // Example: points (0,0), (1,0) and (2,0) are sent as 0,0 then 1,0 then 0,0; the first
    // difference sets the stride to (1,0) and the second leaves it there.
    Point at{reader.sint(), reader.sint()};
    Point stride;
    trail.points[0] = at;
    for (std::size_t i = 1; i < points && !reader.failed(); ++i) {
        stride.x += reader.sint();
        stride.y += reader.sint();
        at.x += stride.x;
        at.y += stride.y;
        trail.points[i] = at;
    }
}

} // namespace

std::uint8_t messageType(std::string_view message)
{
    return message.empty() ? 0 : static_cast<std::uint8_t>(message.front());
}

const char* decode(std::string_view message, Welcome& into)
{
    ValueReader reader = body(message, ServerMessage::Welcome);
    into.version = reader.uint();
    into.playerId = reader.uint();
    // A later version may say more; only its version number is sure to be there.
    if (reader.failed())
        return "truncated welcome";
    // A welcome of another version may carry fields unknown here; one of this version must end
    // right after the player id.
    if (into.version == kVersion && !reader.atEnd())
        return "welcome longer than its version's";
    return nullptr;
}

const char* decode(std::string_view message, WorldState& into)
{
    ValueReader reader = body(message, ServerMessage::WorldState);
    into.step = reader.uint();
    into.nextTrailId = reader.uint();
    // Twelve bytes is the least a player takes: the id, the flags, three colour bytes, one byte
    // per coordinate, four for the heading and one for the score.
    into.players.resize(reader.count(12));
    for (auto& player : into.players)
        readPlayer(reader, player);
    into.trails.resize(reader.count(7));
    for (auto& trail : into.trails) {
        readTrail(reader, trail);
        if (reader.failed())
            break;
    }
    if (reader.failed())
        return "truncated or malformed world state";
    return reader.atEnd() ? nullptr : "bytes after the end of a world state";
}

const char* decode(std::string_view message, Step& into)
{
    // Events are cleared before anything is read, so a failed decode never leaves the previous
    // step's events in into.
    clearEvents(into);
    ValueReader reader = body(message, ServerMessage::Step);
    into.step = reader.uint();
    into.check = reader.u32();
    while (!reader.failed() && !reader.atEnd()) {
        const std::uint64_t tag = reader.uint();
        const std::uint64_t length = reader.uint();
        ValueReader section = reader.take(length);
        if (section.failed())
            return "step section longer than the message";
        // An unknown tag makes readSection return false, and its bytes are skipped unread. A known
        // tag must use its section exactly.
        if (readSection(tag, section, into) && !section.finished())
            return "step section that does not hold what its tag says";
    }
    return reader.failed() ? "truncated step" : nullptr;
}

} // namespace loadgen::events
