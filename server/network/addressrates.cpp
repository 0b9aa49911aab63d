/*
 * Admits connections per client address from a table of token buckets, one made on an address's
 * first connection; the first admit a second or more after the last sweep drops every bucket that
 * has refilled.
 */
#include "network/addressrates.h"

namespace {

constexpr qint64 sweepIntervalMs = 1000;

} // namespace

AddressRates::AddressRates(int perSecond)
    : perSecond(perSecond) {
    clock.start();
}

bool AddressRates::admit(const QString& address) {
    const qint64 now = clock.elapsed();
    if (now - sweptAtMs >= sweepIntervalMs)
        forgetIdle(now);
    auto bucket = buckets.find(address);
    if (bucket == buckets.end())
        bucket = buckets.insert(address, TokenBucket(perSecond, now));
    return bucket->take(1, now);
}

void AddressRates::forgetIdle(qint64 nowMs) {
    sweptAtMs = nowMs;
    buckets.removeIf([nowMs](auto entry) { return entry.value().isFull(nowMs); });
}
