#include "network/refusallog.h"

#include "operations/logbudget.h"
#include "operations/metrics.h"
#include "protocol/template.h"

namespace {

constexpr qint64 quietMs = 1000;

// Filled in one pass: an address may hold a '%' (an IPv6 zone), which a second pass would read.
QString countedLine(const QString& address, qint64 count, const QString& reason) {
    return protocol::fillTemplate(u"Connection from %1: %2 more refused (%3)",
                                  {address, QString::number(count), reason});
}

} // namespace

RefusalLog::RefusalLog(LogBudget& budget)
    : budget(budget) {
    clock.start();
}

void RefusalLog::refused(const QString& address, const QString& reason) {
    const qint64 now = clock.elapsed();
    if (now - sweptAtMs >= quietMs)
        forgetQuiet(now);
    const auto quiet = byAddress.find(address);
    if (quiet != byAddress.end()) {
        ++quiet->unlogged;
        quiet->reason = reason;
        return;
    }
    const bool written =
        budget.tryWrite({QStringLiteral("Connection from %1 refused: %2").arg(address, reason)});
    if (!written)
        ++metrics().logLinesNotWritten;
    byAddress.insert(address, {now, written ? 0 : 1, written ? QString() : reason});
}

// An address quiet for a second is forgotten, with one line for the refusals not yet logged.
void RefusalLog::forgetQuiet(qint64 nowMs) {
    sweptAtMs = nowMs;
    byAddress.removeIf([this, nowMs](auto entry) {
        const Quiet& quiet = entry.value();
        if (nowMs - quiet.loggedAtMs < quietMs)
            return false;
        if (quiet.unlogged > 0)
            budget.write(countedLine(entry.key(), quiet.unlogged, quiet.reason));
        return true;
    });
}
