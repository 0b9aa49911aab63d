/*
 * Records step timings into histograms and judges health and readiness from the counters of one
 * process-wide instance.
 */
#include "operations/metrics.h"

#include <algorithm>

void Histogram::record(double seconds) {
    // lower_bound makes each bound inclusive: 0.001 s counts under 0.001, and anything past the
    // last bound goes into the extra slot.
    const auto bucket = std::lower_bound(bounds.begin(), bounds.end(), seconds);
    ++counts[static_cast<size_t>(bucket - bounds.begin())];
    sum += seconds;
}

void Metrics::recordStep(double seconds, double latenessSeconds) {
    ++steps;
    stepDurations.record(seconds);
    stepLateness.record(latenessSeconds);
}

bool Metrics::isHealthy(qint64 nowMs) const {
    constexpr qint64 stallMs = 1000;
    // A lastStepEndMs of 0 means no step yet, so the server is unhealthy until one ends.
    return listening && lastStepEndMs > 0 && nowMs - lastStepEndMs <= stallMs;
}

bool Metrics::isReady(qint64 nowMs) const {
    return isHealthy(nowMs) && playersConnected < playerCapacity;
}

Metrics& metrics() {
    static Metrics instance;
    return instance;
}
