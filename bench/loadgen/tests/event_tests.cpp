// The event protocol in the load generator: its decoder, against well-formed, cut and
// malformed messages, and the world its verifying clients rebuild from the events.
#include <boost/test/unit_test.hpp>
#include <boost/test/data/test_case.hpp>

#include <cmath>
#include <ostream>
#include <random>
#include <set>

#include "event_encoder.hpp"
#include "event_follower.hpp"
#include "event_messages.hpp"
#include "event_world.hpp"

using namespace loadgen;
using namespace loadgen::events;
using namespace loadgen::testing;
namespace data = boost::unit_test::data;

namespace {

PlayerState player(std::uint64_t id, Point at, std::uint8_t flags, std::int64_t score = 0)
{
    PlayerState p;
    p.id = id;
    p.flags = flags;
    p.colour = 0x10'20'30 + static_cast<std::uint32_t>(id);
    p.position = at;
    p.score = score;
    return p;
}

// A world that uses every field: a named player drawing with a bent trail, a dead one far
// out, ids and coordinates past 32 bits.
WorldState richState()
{
    WorldState state;
    state.step = 1234;
    state.nextTrailId = 9;
    state.players.push_back(player(3, {-1500, 377}, PlayerState::Alive | PlayerState::TurningLeft | PlayerState::Drawing | PlayerState::Named, 12));
    state.players[0].heading = -1.25f;
    state.players[0].trail = 8;
    state.players[0].name = "Zoë the 2nd";
    state.players.push_back(player(5'000'000'000, {-40000, 5'000'000'000}, 0, -1));
    state.trails.push_back({8, 0x102033, {{10, 5}, {13, 5}, {16, 5}, {18, 6}}});
    state.trails.push_back({2, 0xff0000, {{-7, -9}}});
    return state;
}

Step richStep()
{
    Step step;
    step.step = 1235;
    step.check = 0xdeadbeef;
    step.joins = {{12, 0x00ff00}, {11, 0x0000ff}};
    step.names = {{3, "Ann"}, {12, "Bo"}};
    step.respawns = {{4, {-300, 700}, 0.5f}, {9, {1, -1}, -3.0f}};
    step.keys = {{3, Step::Left}, {4, 0}, {9, Step::Left | Step::Right}};
    step.leaves = {6, 300};
    step.gaps = {3};
    step.firstNewTrail = 9;
    step.trailOpeners = {9, 4};
    step.wallDeaths = {{9, 3}, {4, 9}};
    step.herdDeaths = {1, 2};
    return step;
}

template <class Message>
Message decoded(const std::string& bytes)
{
    Message message;
    const char* error = decode(bytes, message);
    BOOST_TEST(!error, (error ? error : ""));
    return message;
}

} // namespace

BOOST_AUTO_TEST_CASE(event_messages_decode_what_the_server_writes)
{
    // Re-encoding what was decoded gives the same bytes only if every field came through.
    BOOST_TEST(encode(decoded<WorldState>(encode(richState()))) == encode(richState()));
    BOOST_TEST(encode(decoded<Step>(encode(richStep()))) == encode(richStep()));
    const Welcome welcome = decoded<Welcome>(encode(Welcome{1, 300}));
    BOOST_TEST(welcome.version == 1u);
    BOOST_TEST(welcome.playerId == 300u);

    // Bytes as docs/protocol.md spells them, written by hand. A trail's points: the first in
    // zigzag (10 → 20, 5 → 10), then each step's change from the step before: (3, 0), a
    // straight (0, 0), a bend (-1, 1).
    const std::string trail("\x08\x10\x20\x33\x04\x14\x0a\x06\x00\x00\x00\x01\x02", 13);
    const auto state = decoded<WorldState>(std::string("\x02\x07\x09\x00\x01", 5) + trail);
    BOOST_REQUIRE_EQUAL(state.trails.size(), 1u);
    BOOST_TEST((state.trails[0].points == std::vector<Point>{{10, 5}, {13, 5}, {16, 5}, {18, 6}}));
    // Herd deaths of players 4 and 9, as ids counted up from the one before.
    const auto step = decoded<Step>(std::string("\x03\x05\x01\x02\x03\x04\x09\x03\x02\x04\x05", 11));
    BOOST_TEST(step.step == 5u);
    BOOST_TEST(step.check == 0x04030201u);
    BOOST_TEST((step.herdDeaths == std::vector<std::uint64_t>{4, 9}));
}

BOOST_AUTO_TEST_CASE(event_messages_skip_a_section_they_do_not_know)
{
    auto parts = sections(richStep());
    parts.insert(parts.begin() + 2, {77, std::string("\x05future", 7)});
    BOOST_TEST(encode(decoded<Step>(stepMessage(1235, 0xdeadbeef, parts))) == encode(richStep()));
}

// A cut message must not pass for a whole one. A step is the exception by its layout: its
// sections run to the end of the message, so one cut exactly between two sections reads as a
// step with fewer of them, which the frame reader's "whole" flag is there to catch.
BOOST_AUTO_TEST_CASE(event_messages_refuse_every_cut)
{
    const std::string state = encode(richState());
    const std::string welcome = encode(Welcome{1, 300});
    const std::string step = encode(richStep());
    std::set<std::size_t> sectionEnds;
    std::size_t at = encode(Step{.step = 1235, .check = 0xdeadbeef}).size();
    sectionEnds.insert(at);
    for (const auto& [tag, content] : sections(richStep()))
        sectionEnds.insert(at += ValueWriter().uint(tag).uint(content.size()).out.size() + content.size());

    for (std::size_t length = 0; length < state.size(); ++length) {
        WorldState into;
        BOOST_TEST(decode(state.substr(0, length), into), "world state cut at " << length);
    }
    for (std::size_t length = 0; length < welcome.size(); ++length) {
        Welcome into;
        BOOST_TEST(decode(welcome.substr(0, length), into), "welcome cut at " << length);
    }
    for (std::size_t length = 0; length < step.size(); ++length) {
        Step into;
        BOOST_TEST((decode(step.substr(0, length), into) == nullptr) == sectionEnds.contains(length), "step cut at " << length);
    }
}

enum class Decoder { Welcome, WorldState, Step };

struct Malformed {
    const char* label;
    Decoder decoder;
    std::string bytes;
};
std::ostream& operator<<(std::ostream& out, const Malformed& m) { return out << m.label; }

BOOST_DATA_TEST_CASE(event_messages_refuse_malformed_input,
    data::make(std::vector<Malformed>{
        {"empty message", Decoder::Step, ""},
        {"another type", Decoder::Step, encode(Welcome{1, 3})},
        {"a number of eleven bytes", Decoder::Welcome, std::string("\x01\x01\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 13)},
        {"a number past 64 bits", Decoder::Welcome, std::string("\x01\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02", 12)},
        {"a version 1 welcome with more to say", Decoder::Welcome, encode(Welcome{1, 3}) + "x"},
        {"a section longer than the message", Decoder::Step, stepMessage(1, 0, {}) + std::string("\x09\x05\x01\x04", 4)},
        {"a section with bytes after its entries", Decoder::Step, stepMessage(1, 0, {{9, std::string("\x01\x04\x00", 3)}})},
        {"a section with fewer entries than its count", Decoder::Step, stepMessage(1, 0, {{4, std::string("\x02\x03\x01", 3)}})},
        {"a count of more entries than bytes", Decoder::Step, stepMessage(1, 0, {{6, std::string("\xff\xff\xff\xff\x0f", 5)}})},
        {"a trail of no points", Decoder::WorldState, std::string("\x02\x01\x01\x00\x01\x08\x10\x20\x30\x00", 10)},
        {"a name longer than the message", Decoder::WorldState,
            ValueWriter().u8(2).uint(1).uint(0).uint(1).uint(3).u8(PlayerState::Named).rgb(0).sint(0).sint(0).f32(0).sint(0).uint(200).bytes("abc").uint(0).out},
        {"bytes after a world state", Decoder::WorldState, encode(richState()) + std::string(1, '\0')},
        {"a million players in a few bytes", Decoder::WorldState, ValueWriter().u8(2).uint(1).uint(0).uint(1'000'000).out},
    }),
    c)
{
    const char* error = nullptr;
    if (c.decoder == Decoder::Welcome) {
        Welcome into;
        error = decode(c.bytes, into);
    } else if (c.decoder == Decoder::WorldState) {
        WorldState into;
        error = decode(c.bytes, into);
    } else {
        Step into;
        error = decode(c.bytes, into);
    }
    BOOST_TEST(error != nullptr);
}

// Random damage to well-formed messages: the decoder must neither read past a message nor
// make room for more entries than its bytes could hold (the sanitizer build checks the first).
BOOST_AUTO_TEST_CASE(event_messages_survive_random_damage)
{
    std::minstd_rand random(18);
    const std::vector<std::string> originals = {encode(richState()), encode(richStep()), encode(Welcome{1, 300})};
    for (int round = 0; round < 20'000; ++round) {
        std::string bytes = originals[static_cast<std::size_t>(round) % originals.size()];
        for (int damage = 1 + static_cast<int>(random() % 4); damage > 0 && !bytes.empty(); --damage) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0: bytes[at] = static_cast<char>(random()); break;
            case 1: bytes.resize(at); break;
            default: bytes.insert(at, 1, static_cast<char>(random())); break;
            }
        }
        Welcome welcome;
        WorldState state;
        Step step;
        decode(bytes, welcome);
        decode(bytes, state);
        decode(bytes, step);
        std::size_t points = 0;
        for (const auto& trail : state.trails)
            points += trail.points.size();
        BOOST_TEST(state.players.size() + state.trails.size() + points <= bytes.size());
        BOOST_TEST(step.joins.size() + step.names.size() + step.respawns.size() + step.keys.size() + step.leaves.size() + step.gaps.size()
                + step.trailOpeners.size() + step.wallDeaths.size() + step.herdDeaths.size()
            <= bytes.size());
    }
}

namespace {

// A world of the given players and no trails, at step 0.
EventWorld worldOf(std::vector<PlayerState> players, std::vector<TrailState> trails = {})
{
    EventWorld world;
    world.load(WorldState{0, trails.empty() ? 0 : trails.back().id + 1, std::move(players), std::move(trails)});
    return world;
}

// The world as the server would send it: what the rebuilt world is checked against.
WorldState stateOf(std::uint64_t step, std::uint64_t nextTrail, std::vector<PlayerState> players, std::vector<TrailState> trails)
{
    return WorldState{step, nextTrail, std::move(players), std::move(trails)};
}

} // namespace

BOOST_AUTO_TEST_CASE(event_world_check_value_is_the_documented_one)
{
    // Worked out by hand from docs/protocol.md for these two players.
    const EventWorld world = worldOf({player(1, {377, -2}, PlayerState::Alive, 3), player(7, {-40000, 5'000'000'000}, 0)});
    BOOST_TEST(world.checkValue() == 0xf21ec2e8u);
}

namespace {

// One step of a living head, as docs/protocol.md spells the arithmetic out.
void documentedMove(PlayerState& p, bool turningLeft)
{
    const double dt = static_cast<double>(static_cast<float>(0.029));
    if (turningLeft)
        p.heading = static_cast<float>(p.heading - dt * 3.14);
    const auto w = [](double c) {
        return static_cast<std::int64_t>(std::floor(static_cast<float>(static_cast<double>(static_cast<float>(c)) * 377 + 0.5)));
    };
    p.position.x += w(std::cos(static_cast<double>(p.heading)));
    p.position.y += w(std::sin(static_cast<double>(p.heading)));
}

} // namespace

BOOST_AUTO_TEST_CASE(event_world_moves_heads_and_draws_trails)
{
    PlayerState drawer = player(1, {0, 0}, PlayerState::Alive | PlayerState::Drawing);
    const PlayerState dead = player(2, {50, 50}, 0);
    TrailState trail{0, drawer.colour, {{0, 0}}};
    EventWorld world = worldOf({drawer, dead}, {trail});

    // Straight on for two steps, then left held for ten: every position drawn.
    std::uint64_t step = 0;
    for (; step < 12; ++step) {
        const bool turning = step >= 2;
        BOOST_TEST(!world.apply(step == 2 ? Step{.step = step + 1, .keys = {{1, Step::Left}}} : Step{.step = step + 1}));
        documentedMove(drawer, turning);
        trail.points.push_back(drawer.position);
    }
    drawer.flags |= PlayerState::TurningLeft;
    BOOST_TEST((trail.points[2] == Point{754, 0}));
    BOOST_TEST(drawer.position.y < -1000);
    WorldComparison comparison = world.compare(stateOf(step, 1, {drawer, dead}, {trail}));
    BOOST_TEST(comparison.differences() == 0u);
    BOOST_TEST(comparison.trailPoints == 13u);

    // The pen is lifted after the step's point; a new trail starts at the moved head.
    BOOST_TEST(!world.apply(Step{.step = ++step, .gaps = {1}}));
    documentedMove(drawer, true);
    trail.points.push_back(drawer.position);
    BOOST_TEST(!world.apply(Step{.step = ++step, .firstNewTrail = 1, .trailOpeners = {1}}));
    documentedMove(drawer, true);
    drawer.trail = 1;
    const TrailState second{1, drawer.colour, {drawer.position}};
    BOOST_TEST(world.compare(stateOf(step, 2, {drawer, dead}, {trail, second})).differences() == 0u);

    // What does not fit the world is reported.
    BOOST_TEST(world.apply(Step{.step = ++step, .firstNewTrail = 7, .trailOpeners = {1}}) != nullptr);
    BOOST_TEST(world.apply(Step{.step = step + 2}) != nullptr);
    BOOST_TEST(world.apply(Step{.step = step + 3, .keys = {{99, Step::Right}}}) != nullptr);
}

BOOST_AUTO_TEST_CASE(event_world_scores_a_wall_death_for_the_living_nearby)
{
    const std::uint8_t alive = PlayerState::Alive;
    // Heads facing up move 377 along y in the step, before the deaths.
    std::vector<PlayerState> players = {player(1, {0, -377}, alive), player(2, {79999, -377}, alive), player(3, {80000, -377}, alive),
        player(4, {10, -377}, 0), player(5, {-5, -377}, alive)};
    for (auto& p : players)
        p.heading = static_cast<float>(M_PI / 2);
    EventWorld world = worldOf(players);
    BOOST_TEST(!world.apply(Step{.step = 1, .wallDeaths = {{1, 3}}, .herdDeaths = {5}}));
    for (auto& p : players) {
        if (p.flags & PlayerState::Alive)
            documentedMove(p, false);
    }
    players[0].flags = 0;
    players[4].flags = 0;
    // Only the living within reach score, the victim and the herd's victim not at all: the herd
    // death comes after the wall death, so player 5 was still alive and near.
    players[1].score = 1;
    players[4].score = 1;
    BOOST_TEST(world.compare(stateOf(1, 0, players, {})).differences() == 0u);
}

BOOST_AUTO_TEST_CASE(event_world_takes_joins_respawns_and_leaves_and_tells_differences)
{
    EventWorld world = worldOf({player(1, {0, 0}, 0, 4), player(2, {0, 0}, 0)});
    Step step{.step = 1, .joins = {{3, 0xabcdef}}, .names = {{3, "Cy"}}, .respawns = {{1, {1000, 2000}, 0.0f}}, .leaves = {2}};
    BOOST_TEST(!world.apply(step));
    PlayerState one = player(1, {1377, 2000}, PlayerState::Alive, 4);
    PlayerState three = player(3, {0, 0}, PlayerState::Named);
    three.colour = 0xabcdef;
    three.name = "Cy";
    WorldState expected = stateOf(1, 0, {one, three}, {});
    BOOST_TEST(world.compare(expected).differences() == 0u);

    // A world state sent after the step already holds its joins and respawns: the step applies
    // to it all the same.
    EventWorld fromState;
    fromState.load(expected);
    step.step = 2;
    world.apply(step);
    BOOST_TEST(!fromState.apply(step));
    BOOST_TEST(fromState.checkValue() == world.checkValue());

    // Each kind of difference is counted where it lies.
    expected = stateOf(1, 0, {one, three}, {{0, 1, {{1, 1}}}});
    const EventWorld one377 = worldOf({one, three});
    BOOST_TEST(one377.compare(expected).trails == 1u);
    expected.trails.clear();
    expected.players[1].score = 1;
    BOOST_TEST(one377.compare(expected).players == 1u);
    expected.players.pop_back();
    BOOST_TEST(one377.compare(expected).players == 1u);
    expected.step = 9;
    BOOST_TEST(one377.compare(expected).counters);
}

namespace {

std::string stepWithCheck(const EventWorld& world, Step step)
{
    step.check = world.checkValue();
    return encode(step);
}

} // namespace

BOOST_AUTO_TEST_CASE(event_follower_finds_its_own_fate_and_checks_the_world)
{
    Tally tally;
    EventFollower bot(tally, EventFollower::Checking::Off);
    EventFollower checker(tally, EventFollower::Checking::On);
    const WorldState state = stateOf(0, 0, {player(1, {0, 0}, 0), player(2, {0, 0}, PlayerState::Alive)}, {});
    for (EventFollower* follower : {&bot, &checker}) {
        follower->take(encode(Welcome{1, 2}), true);
        follower->take(encode(state), true);
    }

    // Both learn of their own respawn and death; the bot reads only what it needs.
    EventWorld truth;
    truth.load(state);
    const Step respawn{.step = 1, .respawns = {{2, {0, 0}, 0.0f}}};
    const std::string respawnBytes = stepWithCheck((truth.apply(respawn), truth), respawn);
    for (EventFollower* follower : {&bot, &checker}) {
        const EventNews news = follower->take(respawnBytes, true);
        BOOST_TEST((news.update && news.respawned && !news.died && !news.askForState));
    }
    const Step death{.step = 2, .wallDeaths = {{2, 1}}};
    truth.apply(death);
    BOOST_TEST(bot.take(stepWithCheck(truth, death), true).died);
    BOOST_TEST(checker.take(stepWithCheck(truth, death), true).died);
    BOOST_TEST(tally.events.stepsChecked == 2u);
    BOOST_TEST(tally.events.checkMismatches == 0u);

    // A wrong check value asks for a state once; the state replaces the world.
    BOOST_TEST(checker.take(encode(Step{.step = 3, .check = 1}), true).askForState);
    BOOST_TEST(!checker.take(encode(Step{.step = 4, .check = 2}), true).askForState);
    BOOST_TEST(tally.events.checkMismatches == 1u);
    truth.apply(Step{.step = 3});
    truth.apply(Step{.step = 4});
    checker.take(encode(stateOf(4, 0, {player(1, {0, 0}, 0), player(2, {377 * 2, 0}, 0)}, {})), true);
    BOOST_TEST(tally.events.resyncs == 1u);

    // After the window: one last state, which may already hold the next step's keys and
    // respawns, so both take that step before they are compared.
    BOOST_TEST(checker.wantsFinalState(Clock::now()));
    BOOST_TEST(!checker.wantsFinalState(Clock::now()));
    checker.take(encode(stateOf(4, 0, {player(1, {0, 0}, 0), player(2, {0, 0}, 0)}, {})), true);
    BOOST_TEST(!checker.finalStateCompared());
    checker.take(encode(Step{.step = 5}), true);
    BOOST_TEST(checker.finalStateCompared());
    BOOST_TEST(tally.events.finalStates == 1u);
    BOOST_TEST(tally.events.finalPlayersDiffering == 1u);

    // A step that was not kept whole is an error, not a step with fewer events.
    BOOST_TEST(tally.events.decodeErrors == 0u);
    bot.take(encode(richStep()).substr(0, 20), false);
    BOOST_TEST(tally.events.decodeErrors == 1u);
}

// A last state may be up to a second old, followed by the steps since, which this world already
// has: they bring the last state up to it, count as nothing else, and only then are both compared.
BOOST_AUTO_TEST_CASE(event_follower_brings_an_older_last_state_up_to_its_world)
{
    Tally tally;
    EventFollower checker(tally, EventFollower::Checking::On);
    const WorldState state = stateOf(0, 0, {player(1, {0, 0}, PlayerState::Alive)}, {});
    checker.take(encode(Welcome{1, 1}), true);
    checker.take(encode(state), true);
    EventWorld truth;
    truth.load(state);
    std::vector<std::string> steps;
    for (std::uint64_t n = 1; n <= 3; ++n) {
        const Step step{.step = n};
        truth.apply(step);
        steps.push_back(stepWithCheck(truth, step));
        checker.take(steps.back(), true);
    }

    BOOST_TEST(checker.wantsFinalState(Clock::now()));
    EventWorld afterFirst;
    afterFirst.load(state);
    afterFirst.apply(Step{.step = 1});
    checker.take(encode(afterFirst.state()), true);
    BOOST_TEST(!checker.take(steps[1], true).update);
    BOOST_TEST(!checker.finalStateCompared());
    checker.take(steps[2], true);
    BOOST_TEST(checker.finalStateCompared());
    BOOST_TEST(tally.events.finalStates == 1u);
    BOOST_TEST(tally.events.finalPlayersDiffering == 0u);
    BOOST_TEST(tally.events.stepProblems == 0u);
    BOOST_TEST(tally.events.stepsChecked == 3u);
}
