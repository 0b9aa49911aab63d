#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "gap_histogram.hpp"

namespace loadgen {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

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
    std::uint64_t failedToConnect = 0;
    std::uint64_t disconnected = 0;
    std::uint64_t deaths = 0;
    std::uint64_t respawns = 0;
    std::uint64_t commandsSent = 0;

    // Shared by every raw reader: the loop runs one handler at a time.
    std::vector<char> readBuffer = std::vector<char>(4096);
};

} // namespace loadgen
