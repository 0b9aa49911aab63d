#pragma once

#include <QtGlobal>
#include <array>
#include <functional>

// Durations in seconds counted into fixed upper bounds (the last bucket is +Inf).
struct Histogram {
    static constexpr size_t bucketCount = 10;
    std::array<double, bucketCount> bounds;
    std::array<quint64, bucketCount + 1> counts{};
    double sum = 0;

    void record(double seconds);
};

// The server's counters and gauges, written where things happen and read by the metrics page.
// Plain integers on the one thread that runs everything: counting costs an addition.
struct Metrics {
    // Set once the game port accepts connections, cleared when an orderly stop begins.
    bool listening = false;

    // Connections and players.
    quint64 connectionsAccepted = 0;
    quint64 refusedServerFull = 0;
    quint64 refusedWorldFull = 0; // over the world's own cap on players, told so with 1013
    quint64 refusedPerAddress = 0;
    quint64 refusedTooFast = 0; // over the per-address rate of new connections
    quint64 refusedPendingHeads = 0; // over a cap on connections still sending a head
    // Connections that never became a request: no whole head in time, a head too large, a
    // PROXY header that is not one, an upgrade that is not a WebSocket handshake we take.
    quint64 headsTimedOut = 0;
    quint64 headsTooLarge = 0;
    quint64 badProxyHeaders = 0;
    quint64 failedHandshakes = 0;
    quint64 droppedForNotReading = 0;
    quint64 droppedForFlooding = 0;
    quint64 droppedForProtocolErrors = 0; // closed with 1002, 1007 or 1009
    qint64 playersConnected = 0;
    qint64 playersAlive = 0;
    // How long the oldest message a client has not yet received has waited, over all clients;
    // asked for only when the metrics are read.
    std::function<qint64()> oldestUnreceivedMs;
    qint64 playerCapacity = 0; // the cap on player connections, the world's own if lower
    qint64 maxPlayers = 0; // the world's own cap as the operator set it; 0: none

    // Steps: how long they took, and how late they started after they were due.
    quint64 steps = 0;
    Histogram stepDurations{{0.0005, 0.001, 0.002, 0.005, 0.01, 0.015, 0.02, 0.029, 0.05, 0.1}};
    Histogram stepLateness{{0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.5, 1}};
    qint64 lastStepEndMs = 0; // on QDateTime's clock, ms since the epoch; 0 before the first

    // Output.
    quint64 messagesSent = 0;
    quint64 bytesSent = 0; // frame bytes queued for clients
    // Messages sent compressed: their text as it was, and the frames that went instead.
    quint64 compressedPlainBytes = 0;
    quint64 compressedFrameBytes = 0;
    quint64 logBytesWritten = 0;
    quint64 logLinesNotWritten = 0; // lines about what clients send, past the log's budget

    // The world.
    qint64 trailPoints = 0;
    quint64 worldsStarted = 0; // new worlds started at the trail point ceiling

    void recordStep(double seconds, double latenessSeconds);
    // Healthy: listening, and a step ended within the last second (a stalled game is not). A full
    // server is healthy: liveness checks must not kill it for having players.
    bool isHealthy(qint64 nowMs) const;
    // Ready: healthy, with room for another player.
    bool isReady(qint64 nowMs) const;
};

Metrics& metrics();
