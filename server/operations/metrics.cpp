#include "operations/metrics.h"

#include <algorithm>

void Metrics::recordStep(double seconds, double latenessSeconds) {
    ++steps;
    const auto bucket = std::lower_bound(stepBuckets.begin(), stepBuckets.end(), seconds);
    ++stepDurationCounts[static_cast<size_t>(bucket - stepBuckets.begin())];
    stepDurationSum += seconds;
    stepLatenessSum += latenessSeconds;
}

bool Metrics::isHealthy(qint64 nowMs) const {
    constexpr qint64 stallMs = 1000;
    return listening && lastStepEndMs > 0 && nowMs - lastStepEndMs <= stallMs;
}

bool Metrics::isReady(qint64 nowMs) const {
    return isHealthy(nowMs) && playersConnected < playerCapacity;
}

Metrics& metrics() {
    static Metrics instance;
    return instance;
}
