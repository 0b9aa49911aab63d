#pragma once

#include "operations/tokenbucket.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

// How fast each client address opens connections: a second's worth at once, then the permitted
// rate. An address is forgotten once its bucket is full again, so the table holds only the
// addresses of the last second or so.
class AddressRates {
public:
    explicit AddressRates(int perSecond);

    // Counts one new connection from the address; false when it comes too fast.
    bool admit(const QString& address);

private:
    void forgetIdle(qint64 nowMs);

    const double perSecond;
    QElapsedTimer clock;
    QHash<QString, TokenBucket> buckets;
    qint64 sweptAtMs = 0;
};
