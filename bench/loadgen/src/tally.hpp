#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "gap_histogram.hpp"
#include "step_recorder.hpp"

namespace loadgen {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// What the clients of the event protocol found, over the whole run.
struct EventCounts {
    // Server messages that broke the protocol's layout.
    std::uint64_t decodeErrors = 0;
    // Verifying clients only: steps whose check value was compared, and how many differed.
    std::uint64_t stepsChecked = 0;
    std::uint64_t checkMismatches = 0;
    // Steps that did not fit the rebuilt world (out of order, naming an unknown player).
    std::uint64_t stepProblems = 0;
    // World states that answered a resync request after a mismatch.
    std::uint64_t resyncs = 0;
    // The last world state each verifying client asked for after the window, compared with
    // the world it had rebuilt.
    std::uint64_t finalStates = 0;
    std::uint64_t finalPlayersDiffering = 0;
    std::uint64_t finalTrailsDiffering = 0;
    std::uint64_t finalTrailPoints = 0;
};

// What all clients report into: the measuring window, the pooled gaps and the counts.
struct Tally {
    TimePoint windowStart = TimePoint::max();
    TimePoint windowEnd = TimePoint::max();
    bool inWindow(TimePoint t) const { return t >= windowStart && t < windowEnd; }

    // Once set, closed connections are ours, not the server's doing.
    bool shuttingDown = false;

    GapHistogram gaps;

    std::uint64_t connected = 0;
    // Connections on which the server agreed to compress (permessage-deflate).
    std::uint64_t deflateClients = 0;
    // Connections on which the server agreed to the event protocol.
    std::uint64_t eventClients = 0;
    std::uint64_t failedToConnect = 0;
    std::uint64_t disconnected = 0;
    std::uint64_t deaths = 0;
    std::uint64_t respawns = 0;
    std::uint64_t commandsSent = 0;
    EventCounts events;
    // With --record: where one client's steps in the window are written.
    StepRecorder* recorder = nullptr;

    // Shared by every raw reader: the loop runs one handler at a time.
    std::vector<char> readBuffer = std::vector<char>(64 * 1024);
};

} // namespace loadgen
