#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "event_world.hpp"
#include "tally.hpp"

namespace loadgen {

// What one server message of the event protocol means to a playing client.
struct EventNews {
    bool update = false;
    bool died = false;
    bool respawned = false;
    // The client should send a resync request.
    bool askForState = false;
};

// Follows the event protocol for one client: finds its own deaths and respawns in every step
// and, for a verifying client, rebuilds the whole world and checks it against every step's
// check value and against the world states the server sends. Counts into the tally.
class EventFollower {
public:
    enum class Checking { Off, On };

    EventFollower(Tally& tally, Checking checking);
    ~EventFollower();

    // message is the start of a server message, whole if it is all of it.
    EventNews take(std::string_view message, bool whole);

    bool verifies() const { return world_ != nullptr; }
    // Asks for a last world state to compare the rebuilt world with; true if the client should
    // send a resync request now (again, should the first have gone unanswered).
    bool wantsFinalState(TimePoint now);
    bool finalStateCompared() const { return finalCompared_; }

private:
    enum class Expecting { Nothing, ResyncState, FinalState };

    void takeWorldState(std::string_view message);
    EventNews takeStep(std::string_view message);
    void compareWithFinalState();
    void decodeError(const char* what);

    Tally& tally_;
    std::uint64_t ownId_ = 0;
    // Verifying clients only.
    std::unique_ptr<events::EventWorld> world_;
    // The last world state, loaded and waiting for the next step: a state sent between two
    // steps already holds what happened since the first (keys, respawns, names), which the
    // rebuilt world learns from the second. Both take that step before they are compared.
    std::unique_ptr<events::EventWorld> finalWorld_;
    Expecting expecting_ = Expecting::Nothing;
    bool finalRequested_ = false;
    bool finalCompared_ = false;
    TimePoint finalAskedAt_{};
};

} // namespace loadgen
