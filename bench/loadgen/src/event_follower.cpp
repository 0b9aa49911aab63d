#include "event_follower.hpp"

#include <algorithm>
#include <iostream>

#include "recent_messages.hpp"

namespace loadgen {

namespace {

using namespace events;

// The server answers at most one resync request in 10 seconds; one that came too soon after
// an earlier one is asked again once that time is past.
constexpr auto kResyncInterval = std::chrono::milliseconds(10'500);
// Only the first few decoding problems are worth a line each.
int reportsLeft = 5;

bool names(const std::vector<std::uint64_t>& ids, std::uint64_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

EventFollower::EventFollower(Tally& tally, Checking checking)
    : tally_(tally), world_(checking == Checking::On ? std::make_unique<EventWorld>() : nullptr)
{
}

EventFollower::~EventFollower() = default;

void EventFollower::decodeError(const char* what)
{
    ++tally_.events.decodeErrors;
    if (reportsLeft > 0) {
        --reportsLeft;
        std::cerr << "grellow-loadgen: event protocol: " << what << '\n';
    }
}

EventNews EventFollower::take(std::string_view message, bool whole)
{
    const auto type = static_cast<ServerMessage>(messageType(message));
    if (type == ServerMessage::Welcome) {
        Welcome welcome;
        if (const char* error = decode(message, welcome))
            decodeError(error);
        else if (welcome.version != kVersion)
            decodeError("welcome of another version");
        ownId_ = welcome.playerId;
        return {};
    }
    // The rest of a world state is only read by a client that keeps whole messages.
    if (type == ServerMessage::WorldState) {
        if (verifies())
            takeWorldState(message);
        return {};
    }
    if (type != ServerMessage::Step)
        return {};
    if (!whole) {
        decodeError("step longer than the bytes kept of a message");
        return {.update = true};
    }
    return takeStep(message);
}

void EventFollower::takeWorldState(std::string_view message)
{
    WorldState state;
    if (const char* error = decode(message, state))
        return decodeError(error);
    if (expecting_ == Expecting::FinalState && world_->loaded()) {
        finalWorld_ = std::make_unique<EventWorld>();
        finalWorld_->load(state);
        expecting_ = Expecting::Nothing;
        return;
    }
    if (expecting_ == Expecting::ResyncState)
        ++tally_.events.resyncs;
    expecting_ = Expecting::Nothing;
    world_->load(state);
}

void EventFollower::compareWithFinalState()
{
    const WorldComparison comparison = world_->compare(finalWorld_->state());
    auto& counts = tally_.events;
    ++counts.finalStates;
    counts.finalPlayersDiffering += comparison.players;
    counts.finalTrailsDiffering += comparison.trails + (comparison.counters ? 1 : 0);
    counts.finalTrailPoints += comparison.trailPoints;
    finalWorld_.reset();
    finalCompared_ = true;
}

EventNews EventFollower::takeStep(std::string_view message)
{
    // Every client gets the same step, and one thread runs them all: the step is decoded once,
    // into vectors whose room is kept from step to step.
    struct Decoded {
        Step step;
        const char* error = nullptr;
    };
    thread_local RecentMessages<Decoded> recent;
    const auto& [step, error] = recent.get(message, [](std::string_view bytes, Decoded& decoded) {
        decoded.error = decode(bytes, decoded.step);
    });
    if (error) {
        decodeError(error);
        return {.update = true};
    }
    EventNews news{.update = true};
    news.respawned = std::any_of(step.respawns.begin(), step.respawns.end(), [&](const auto& r) { return r.id == ownId_; });
    news.died = names(step.herdDeaths, ownId_)
        || std::any_of(step.wallDeaths.begin(), step.wallDeaths.end(), [&](const auto& d) { return d.victim == ownId_; });
    if (!world_ || !world_->loaded())
        return news;
    // A world state may be up to a second old, and the steps since follow it: those this world
    // already has only bring the world asked for at the end up to it.
    if (step.step <= world_->step()) {
        if (finalWorld_) {
            finalWorld_->apply(step);
            if (finalWorld_->step() == world_->step())
                compareWithFinalState();
        }
        return {};
    }

    auto& counts = tally_.events;
    if (world_->apply(step))
        ++counts.stepProblems;
    if (finalWorld_) {
        finalWorld_->apply(step);
        compareWithFinalState();
    }
    // After a mismatch the world is wrong until the state asked for comes; later steps are not
    // counted against it.
    if (expecting_ != Expecting::Nothing)
        return news;
    ++counts.stepsChecked;
    if (world_->checkValue() != step.check) {
        ++counts.checkMismatches;
        expecting_ = Expecting::ResyncState;
        news.askForState = true;
    }
    return news;
}

bool EventFollower::wantsFinalState(TimePoint now)
{
    if (!verifies() || finalCompared_ || finalWorld_)
        return false;
    if (!finalRequested_ || now - finalAskedAt_ >= kResyncInterval) {
        finalRequested_ = true;
        expecting_ = Expecting::FinalState;
        finalAskedAt_ = now;
        return true;
    }
    return false;
}

} // namespace loadgen
