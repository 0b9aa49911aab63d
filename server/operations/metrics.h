#pragma once

#include <QtGlobal>
#include <array>

// The server's counters and gauges, written where things happen and read by the metrics page.
// Plain integers on the one thread that runs everything: counting costs an addition.
struct Metrics {
    // Set once the game port accepts connections.
    bool listening = false;

    // Connections and players.
    quint64 connectionsAccepted = 0;
    quint64 connectionsRefused = 0;             // over any cap, all reasons together
    quint64 connectionsRefusedTooFast = 0;      // over the per-address rate of new connections
    quint64 connectionsRefusedPendingHeads = 0; // over a cap on connections still sending a head
    quint64 droppedForNotReading = 0;
    quint64 droppedForFlooding = 0;
    quint64 droppedForProtocolErrors = 0;
    qint64 playersConnected = 0;
    qint64 playersAlive = 0;
    qint64 playerCapacity = 0; // the cap on player connections

    // Steps.
    quint64 steps = 0;
    // Step durations in seconds, counted into these upper bounds (the last bucket is +Inf).
    static constexpr std::array<double, 10> stepBuckets = {0.0005, 0.001, 0.002, 0.005, 0.01,
                                                           0.015,  0.02,  0.029, 0.05,  0.1};
    std::array<quint64, stepBuckets.size() + 1> stepDurationCounts{};
    double stepDurationSum = 0;
    // How late steps started after they were due, summed, in seconds.
    double stepLatenessSum = 0;
    qint64 lastStepEndMs = 0; // on QDateTime's clock, ms since the epoch; 0 before the first

    // Output.
    quint64 messagesSent = 0;
    quint64 bytesSent = 0; // frame bytes queued for clients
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
