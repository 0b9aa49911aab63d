#include "operations/receivedlog.h"

#include "operations/log.h"
#include "operations/metrics.h"
#include "protocol/template.h"

namespace {

// Every command is far shorter, so a player's commands are always logged whole.
constexpr qsizetype keptCharacters = 32;
// What a summary line takes at most, with its time stamp: "Player N: M more messages, X MB, …".
constexpr qint64 longestSummary = 128;

// The size of the text in UTF-8, without encoding it.
qint64 utf8Size(const QString& text) {
    qint64 size = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes, two for each half.
        size += u < 0x80 ? 1 : (u < 0x800 || c.isSurrogate()) ? 2 : 3;
    }
    return size;
}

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
    line(id,
         protocol::fillTemplate(u"Player %2: %1",
                                {cutForLog(text, keptCharacters), QString::number(id)}),
         utf8Size(text));
}

void ReceivedLog::pong(PlayerId id, quint64 elapsedMs) {
    line(id, QStringLiteral("ping: ") + QString::number(elapsedMs) + QStringLiteral(" ms"), 0);
}

void ReceivedLog::line(PlayerId id, const QString& text, qint64 receivedBytes) {
    if (!written(id, text))
        count(id, receivedBytes);
}

void ReceivedLog::playerLeft(PlayerId id) {
    const Unlogged counted = unlogged.take(id);
    if (counted.messages > 0)
        writeLog(summary(id, counted.messages, counted.bytes));
}

// The summary of what went unlogged goes out with the next line that fits, and is paid for with
// it, so that summaries too keep within the budget. Past the budget a message costs its short
// line, this test and a count, whatever the client sent.
bool ReceivedLog::written(PlayerId id, const QString& line) {
    const QByteArray text = logText(line);
    const auto counted = unlogged.constFind(id);
    const bool withSummary = counted != unlogged.cend();
    const qint64 cost = text.size() + logLineOverhead + (withSummary ? longestSummary : 0);
    if (!budget.take(static_cast<double>(cost), clock.elapsed()))
        return false;
    if (withSummary) {
        writeLog(summary(id, counted->messages, counted->bytes));
        unlogged.erase(counted);
    }
    writeLogText(text);
    return true;
}

void ReceivedLog::count(PlayerId id, qint64 receivedBytes) {
    Unlogged& tally = unlogged[id];
    ++tally.messages;
    tally.bytes += receivedBytes;
    ++metrics().logLinesNotWritten;
}
