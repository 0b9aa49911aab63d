#pragma once

#include <QtGlobal>
#include <algorithm>

// A bucket that holds a second's worth of tokens and refills at its rate: a burst is fine, a
// steady stream beyond the rate is not. Times are milliseconds on any monotonic clock.
class TokenBucket {
public:
    TokenBucket(double perSecond, qint64 nowMs)
        : rate(perSecond)
        , tokens(perSecond)
        , atMs(nowMs) {}

    // Takes `count` tokens; false, taking none, when there are not that many.
    bool take(double count, qint64 nowMs) {
        refill(nowMs);
        if (tokens < count)
            return false;
        tokens -= count;
        return true;
    }

    // Full again: nothing is left to remember about what took from it.
    bool isFull(qint64 nowMs) {
        refill(nowMs);
        return tokens >= rate;
    }

private:
    void refill(qint64 nowMs) {
        constexpr double msPerSecond = 1000;
        tokens = std::min(rate, tokens + static_cast<double>(nowMs - atMs) * rate / msPerSecond);
        atMs = nowMs;
    }

    double rate;
    double tokens;
    qint64 atMs;
};
