/*
 * Rebuilds the game world on the client side, holding players in a map by id and trails in a hash
 * map by trail id. load replaces everything from a server world state. apply then advances the
 * world one step, applying the step's sections in a fixed order around a single move of every
 * living head, and keeps the first problem it meets. checkValue folds each player into a 32-bit
 * sum to compare with a step's check value. state and compare turn the rebuilt world back into the
 * server's terms.
 */
#include "event_world.hpp"

#include <bit>

#include "world/coordinates.h"
#include "world/player.h"

namespace loadgen::events {

namespace {

// The world's step: 29 ms, as the server's timer hands it to every step.
const float kStepSeconds = static_cast<float>(0.029);
// A death on a trail scores for every living player strictly closer than this.
constexpr qint64 kScoringReach = 80000;

// Each 32-bit word is xored in and then multiplied, and a final shift, multiply and shift spreads
// the high bits down. Only the low 32 bits of the id and of the score are taken.
std::uint32_t mix(std::uint64_t id, Point position, bool alive, std::int64_t score)
{
    const auto low = [](std::int64_t value) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)); };
    const auto high = [](std::int64_t value) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32); };
    const std::uint32_t words[] = {static_cast<std::uint32_t>(id), low(position.x), high(position.x), low(position.y),
        high(position.y), alive ? 1u : 0u, low(score)};
    std::uint32_t h = 0x811c9dc5;
    for (const std::uint32_t word : words)
        h = (h ^ word) * 0x01000193;
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    return h;
}

Point pointOf(const Position& position)
{
    return {position.x, position.y};
}

} // namespace

// A player as the client knows it: the server's own Player for heading, position, turning,
// alive mark and score, and what only the protocol tells.
struct EventWorld::Someone {
    std::unique_ptr<Player> avatar;
    std::uint32_t colour = 0;
    bool drawing = false;
    std::uint64_t trail = 0;
    std::string name;
};

EventWorld::EventWorld() = default;
EventWorld::~EventWorld() = default;
EventWorld::EventWorld(EventWorld&&) noexcept = default;
EventWorld& EventWorld::operator=(EventWorld&&) noexcept = default;

std::uint64_t EventWorld::trailPointCount() const
{
    std::uint64_t count = 0;
    for (const auto& [id, trail] : trails_)
        count += trail.points.size();
    return count;
}

void EventWorld::load(const WorldState& state)
{
    loaded_ = true;
    step_ = state.step;
    nextTrailId_ = state.nextTrailId;
    // Players are rebuilt through join, so each gets a fresh Player before the state's fields are
    // copied onto it.
    players_.clear();
    for (const PlayerState& player : state.players) {
        join(player.id, player.colour);
        Someone& someone = players_.at(player.id);
        Player& avatar = *someone.avatar;
        avatar.alive = player.flags & PlayerState::Alive;
        avatar.turningLeft = player.flags & PlayerState::TurningLeft;
        avatar.turningRight = player.flags & PlayerState::TurningRight;
        avatar.position = {player.position.x, player.position.y};
        avatar.heading = player.heading;
        avatar.score = static_cast<qint32>(player.score);
        someone.drawing = player.flags & PlayerState::Drawing;
        someone.trail = player.trail;
        someone.name = player.name;
    }
    trails_.clear();
    for (const TrailState& trail : state.trails)
        trails_[trail.id] = trail;
}

EventWorld::Someone* EventWorld::find(std::uint64_t id)
{
    const auto found = players_.find(id);
    if (found != players_.end())
        return &found->second;
    // Only the first problem is kept. A null return makes the caller skip that one event and go on
    // with the rest.
    problem_ = problem_ ? problem_ : "a step names a player nobody knows";
    return nullptr;
}

// A join that the world already holds (a world state sent after it) starts the player
// afresh, and the step's later sections bring it to where it stands.
void EventWorld::join(std::uint64_t id, std::uint32_t colour)
{
    // operator[] creates the entry or reuses an existing one; assigning a fresh Someone drops the
    // old avatar, trail and name.
    Someone& someone = players_[id];
    someone = Someone{};
    someone.avatar = std::make_unique<Player>(static_cast<PlayerId>(id));
    someone.colour = colour;
}

const char* EventWorld::apply(const Step& step)
{
    // The problem is reset for every step. step_ takes the new number even when the step is out of
    // order, so the next step is judged from this one.
    problem_ = step.step == step_ + 1 ? nullptr : "a step out of order";
    step_ = step.step;

    for (const auto& join : step.joins)
        this->join(join.id, join.colour);
    for (const auto& name : step.names) {
        if (Someone* someone = find(name.id))
            someone->name = name.name;
    }
    for (const auto& respawn : step.respawns) {
        if (Someone* someone = find(respawn.id)) {
            someone->avatar->alive = true;
            someone->avatar->position = {respawn.position.x, respawn.position.y};
            someone->avatar->heading = respawn.heading;
            // A respawn stops the pen, so the new life does not extend the old life's trail.
            someone->drawing = false;
        }
    }
    for (const auto& keys : step.keys) {
        if (Someone* someone = find(keys.id)) {
            someone->avatar->turningLeft = keys.held & Step::Left;
            someone->avatar->turningRight = keys.held & Step::Right;
        }
    }
    // Leaves go before the move, so a leaving player neither moves nor draws this step.
    for (const std::uint64_t id : step.leaves)
        players_.erase(id);

    // Names, respawns and keys take effect before the move; gaps and new trails come after it. A
    // gapped trail thus keeps the point reached this step, and a new trail starts where the head
    // now is.
    moveAndDraw();

    for (const std::uint64_t id : step.gaps) {
        if (Someone* someone = find(id))
            someone->drawing = false;
    }
    // Example: with firstNewTrail 10 and three openers, the trails are 10, 11 and 12, and the next
    // trail id becomes 13.
    if (!step.trailOpeners.empty() && step.firstNewTrail != nextTrailId_)
        problem_ = problem_ ? problem_ : "new trails numbered out of order";
    for (std::size_t n = 0; n < step.trailOpeners.size(); ++n) {
        if (Someone* someone = find(step.trailOpeners[n])) {
            someone->drawing = true;
            someone->trail = step.firstNewTrail + n;
            trails_[someone->trail] = TrailState{someone->trail, someone->colour, {pointOf(someone->avatar->position)}};
        }
    }
    // The counter advances past every opener, known or not.
    if (!step.trailOpeners.empty())
        nextTrailId_ = step.firstNewTrail + step.trailOpeners.size();
    for (const auto& death : step.wallDeaths) {
        if (Someone* victim = find(death.victim)) {
            // The victim is marked dead before scoring, so it does not score its own death, and
            // victims earlier in the list no longer score later deaths.
            victim->avatar->alive = false;
            scoreDeathOf(*victim);
        }
    }
    // Herd deaths score nothing.
    for (const std::uint64_t id : step.herdDeaths) {
        if (Someone* someone = find(id))
            someone->avatar->alive = false;
    }
    return problem_;
}

void EventWorld::moveAndDraw()
{
    // Dead heads neither move nor draw; a drawing head adds its new position to its trail each
    // step.
    for (auto& [id, someone] : players_) {
        Player& avatar = *someone.avatar;
        if (!avatar.alive)
            continue;
        avatar.move(kStepSeconds);
        if (!someone.drawing)
            continue;
        const auto trail = trails_.find(someone.trail);
        if (trail == trails_.end()) {
            problem_ = problem_ ? problem_ : "a player draws into a trail nobody knows";
            continue;
        }
        trail->second.points.push_back(pointOf(avatar.position));
    }
}

void EventWorld::scoreDeathOf(const Someone& victim)
{
    for (auto& [id, someone] : players_) {
        Player& witness = *someone.avatar;
        // Comparing squared distances avoids a square root; 80000 squared still fits easily in 64
        // bits.
        if (witness.alive && squaredDistance(witness.position, victim.avatar->position) < kScoringReach * kScoringReach)
            ++witness.score;
    }
}

std::uint32_t EventWorld::checkValue() const
{
    // The sum wraps modulo 2^32 and, being an addition, does not depend on the order in which
    // players are visited.
    std::uint32_t sum = 0;
    for (const auto& [id, someone] : players_) {
        const Player& avatar = *someone.avatar;
        sum += mix(id, pointOf(avatar.position), avatar.alive, avatar.score);
    }
    return sum;
}

WorldState EventWorld::state() const
{
    WorldState state{step_, nextTrailId_, {}, {}};
    for (const auto& [id, someone] : players_) {
        const Player& avatar = *someone.avatar;
        PlayerState& player = state.players.emplace_back();
        player.id = id;
        // Named is set only for a non-empty name, and trail is zero when not drawing, matching how
        // the decoder fills these fields.
        player.flags = static_cast<std::uint8_t>((avatar.alive ? PlayerState::Alive : 0) | (avatar.turningLeft ? PlayerState::TurningLeft : 0)
            | (avatar.turningRight ? PlayerState::TurningRight : 0) | (someone.drawing ? PlayerState::Drawing : 0)
            | (someone.name.empty() ? 0 : PlayerState::Named));
        player.colour = someone.colour;
        player.position = pointOf(avatar.position);
        player.heading = avatar.heading;
        player.score = avatar.score;
        player.trail = someone.drawing ? someone.trail : 0;
        player.name = someone.name;
    }
    for (const auto& [id, trail] : trails_)
        state.trails.push_back(trail);
    return state;
}

WorldComparison EventWorld::compare(const WorldState& state) const
{
    WorldComparison comparison;
    comparison.counters = state.step != step_ || state.nextTrailId != nextTrailId_;

    std::size_t playersMatched = 0;
    for (const PlayerState& player : state.players) {
        const auto ours = players_.find(player.id);
        if (ours == players_.end()) {
            ++comparison.players;
            continue;
        }
        ++playersMatched;
        const Someone& someone = ours->second;
        const Player& avatar = *someone.avatar;
        const bool alive = player.flags & PlayerState::Alive;
        bool same = alive == avatar.alive && pointOf(avatar.position) == player.position && avatar.score == player.score
            && someone.colour == player.colour && someone.name == player.name;
        // Heading, keys and pen only matter to a living head.
        if (alive) {
            const bool drawing = player.flags & PlayerState::Drawing;
            // Headings are compared bit for bit, so 0.0 and -0.0 differ.
            same = same && std::bit_cast<std::uint32_t>(avatar.heading) == std::bit_cast<std::uint32_t>(player.heading)
                && avatar.turningLeft == bool(player.flags & PlayerState::TurningLeft)
                && avatar.turningRight == bool(player.flags & PlayerState::TurningRight) && someone.drawing == drawing
                && (!drawing || someone.trail == player.trail);
        }
        comparison.players += same ? 0 : 1;
    }
    // Each player that only the rebuilt world holds counts once: a server list of 3 that all match
    // 3 of our 4 adds 1.
    comparison.players += players_.size() - playersMatched;

    std::size_t trailsMatched = 0;
    for (const TrailState& trail : state.trails) {
        // trailPoints counts the server's points, whether or not the trail is found here.
        comparison.trailPoints += trail.points.size();
        const auto ours = trails_.find(trail.id);
        trailsMatched += ours != trails_.end() ? 1 : 0;
        const bool same = ours != trails_.end() && ours->second.colour == trail.colour && ours->second.points == trail.points;
        comparison.trails += same ? 0 : 1;
    }
    // Trails held here but missing from the state count as one difference each.
    comparison.trails += trails_.size() - trailsMatched;
    return comparison;
}

} // namespace loadgen::events
