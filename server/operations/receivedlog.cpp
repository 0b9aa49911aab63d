#include "operations/receivedlog.h"

#include "operations/log.h"
#include "operations/logbudget.h"
#include "operations/metrics.h"
#include "protocol/template.h"

namespace {

// Every command is far shorter, so a player's commands are always logged whole.
constexpr qsizetype keptCharacters = 32;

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

QString summary(PlayerId id, qint64 lines, qint64 bytes) {
    return QStringLiteral("Player %1: %2 more %3 not logged, %4 received")
        .arg(id)
        .arg(lines)
        .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
        .arg(sizeText(bytes));
}

} // namespace

ReceivedLog::ReceivedLog(LogBudget& budget)
    : budget(budget) {}

void ReceivedLog::message(PlayerId id, const QString& text) {
    line(id,
         protocol::fillTemplate(u"Player %2: %1",
                                {cutForLog(text, keptCharacters), QString::number(id)}),
         utf8Size(text));
}

void ReceivedLog::pong(PlayerId id, quint64 elapsedMs) {
    line(id, QStringLiteral("ping: ") + QString::number(elapsedMs) + QStringLiteral(" ms"));
}

void ReceivedLog::line(PlayerId id, const QString& text, qint64 receivedBytes) {
    if (!written(id, text))
        count(id, receivedBytes);
}

void ReceivedLog::playerLeft(PlayerId id, const QString& lastLine) {
    if (written(id, lastLine))
        return;
    // Nothing more of the player will bring its count out: the budget sums it up with the rest.
    const Unlogged counted = unlogged.take(id);
    budget.leftOut(counted.lines + 1);
    ++metrics().logLinesNotWritten;
}

// The summary of what went unlogged goes out with the next line that fits, and is paid for with
// it. Past the budget a message costs its short line, this test and a count, whatever the client
// sent.
bool ReceivedLog::written(PlayerId id, const QString& line) {
    const auto counted = unlogged.constFind(id);
    if (counted == unlogged.cend())
        return budget.tryWrite({line});
    if (!budget.tryWrite({summary(id, counted->lines, counted->bytes), line}))
        return false;
    unlogged.erase(counted);
    return true;
}

void ReceivedLog::count(PlayerId id, qint64 receivedBytes) {
    Unlogged& tally = unlogged[id];
    ++tally.lines;
    tally.bytes += receivedBytes;
    ++metrics().logLinesNotWritten;
}
