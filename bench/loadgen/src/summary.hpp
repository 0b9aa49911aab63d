#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tally.hpp"

namespace loadgen {

// Everything one run reports. Percentiles pool the gaps of all clients.
struct Summary {
    int clients = 0;
    std::string reader;
    bool deflateOffered = false;
    std::uint64_t connected = 0;
    std::uint64_t deflateClients = 0;
    std::string protocol;
    std::uint64_t eventClients = 0;
    int verifyingClients = 0;
    EventCounts events;
    std::uint64_t failedToConnect = 0;
    std::uint64_t disconnected = 0;
    double durationSeconds = 0;

    double updatesPerSecondMin = 0;
    double updatesPerSecondMedian = 0;
    double updatesPerSecondMax = 0;
    double gapP50Ms = 0;
    double gapP99Ms = 0;
    double gapMaxMs = 0;
    std::uint64_t gapCount = 0;
    std::uint64_t bytesTotal = 0;
    // Bytes on the wire (compressed where the server compressed) per connected client.
    double bytesPerPlayerPerSecond = 0;

    pid_t serverPid = 0;
    std::optional<double> serverCpuShare;
    std::optional<long> serverRssStartKib;
    std::optional<long> serverRssEndKib;
    std::optional<long> serverRssMaxKib;
    std::vector<long> serverRssSamplesKib;

    double loadgenCpuShare = 0;
    double loadgenUserSeconds = 0;
    double loadgenSystemSeconds = 0;

    std::uint64_t deaths = 0;
    std::uint64_t respawns = 0;
    std::uint64_t commandsSent = 0;
};

// One line of JSON with flat keys, for jq and friends.
std::string toJson(const Summary& summary);

} // namespace loadgen
