#include "operations/receivedlog.h"

#include "operations/log.h"
#include "operations/metrics.h"
#include "protocol/template.h"

namespace {

// Every command is far shorter, so a player's commands are always logged whole.
constexpr qsizetype keptCharacters = 32;

QString sizeText(qint64 bytes) {
    constexpr double kilo = 1000;
    if (bytes < kilo)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < kilo * kilo)
        return QStringLiteral("%1 kB").arg(static_cast<double>(bytes) / kilo, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (kilo * kilo), 0, 'f', 1);
}

QString summary(PlayerId id, qint64 messages, qint64 bytes) {
    return QStringLiteral("Player %1: %2 more %3, %4, not logged")
        .arg(id)
        .arg(messages)
        .arg(messages == 1 ? QStringLiteral("message") : QStringLiteral("messages"))
        .arg(sizeText(bytes));
}

} // namespace

ReceivedLog::ReceivedLog(qint64 budgetBytesPerSecond)
    : budget(static_cast<double>(budgetBytesPerSecond), 0) {
    clock.start();
}

void ReceivedLog::message(PlayerId id, const QString& text) {
    write(id, protocol::fillTemplate(u"Player %2: %1", {cutForLog(text, keptCharacters),
                                                         QString::number(id)}),
          text.toUtf8().size());
}

void ReceivedLog::pong(PlayerId id, quint64 elapsedMs) {
    write(id, QStringLiteral("ping: ") + QString::number(elapsedMs) + QStringLiteral(" ms"), 0);
}

void ReceivedLog::playerLeft(PlayerId id) {
    const Unlogged counted = unlogged.take(id);
    if (counted.messages > 0)
        writeLog(summary(id, counted.messages, counted.bytes));
}

// The summary of what went unlogged goes out with the next line that fits, and is paid for with
// it, so that summaries too keep within the budget.
void ReceivedLog::write(PlayerId id, const QString& line, qint64 receivedBytes) {
    const QByteArray text = logText(line);
    const auto counted = unlogged.constFind(id);
    const QByteArray before = counted == unlogged.cend()
                                  ? QByteArray()
                                  : logText(summary(id, counted->messages, counted->bytes));
    const qint64 cost = text.size() + logLineOverhead +
                        (before.isEmpty() ? 0 : before.size() + logLineOverhead);
    if (!budget.take(static_cast<double>(cost), clock.elapsed())) {
        Unlogged& tally = unlogged[id];
        ++tally.messages;
        tally.bytes += receivedBytes;
        ++metrics().logLinesNotWritten;
        return;
    }
    if (!before.isEmpty()) {
        writeLogText(before);
        unlogged.remove(id);
    }
    writeLogText(text);
}
