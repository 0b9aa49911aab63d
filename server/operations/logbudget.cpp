/*
 * Meters log lines through a token bucket of bytes: a group of lines is written only if all of
 * them fit, and lines that do not fit are counted, with the count's own line written ahead of the
 * next group that fits.
 */
#include "operations/logbudget.h"

#include "operations/log.h"
#include "operations/metrics.h"

#include <QByteArrayList>

LogBudget::LogBudget(qint64 bytesPerSecond)
    : bucket(static_cast<double>(bytesPerSecond), 0) {
    clock.start();
}

bool LogBudget::tryWrite(const QStringList& messages) {
    QByteArrayList texts;
    if (unlogged > 0)
        texts << logText(countLine());
    qint64 cost = 0;
    for (const QString& message : messages)
        texts << logText(message);
    // Each line costs its escaped UTF-8 plus the time stamp, space and line feed: a 10-byte
    // message costs 31.
    for (const QByteArray& text : std::as_const(texts))
        cost += text.size() + logLineOverhead;
    if (!bucket.take(static_cast<double>(cost), clock.elapsed()))
        return false;
    // The count is cleared only once its line has been paid for, so a refused group keeps it for
    // the next try.
    unlogged = 0;
    for (const QByteArray& text : std::as_const(texts))
        writeLogText(text);
    return true;
}

void LogBudget::write(const QString& message) {
    if (tryWrite({message}))
        return;
    leftOut(1);
    ++metrics().logLinesNotWritten;
}

void LogBudget::leftOut(qint64 lines) {
    unlogged += lines;
}

void LogBudget::flush() {
    if (unlogged == 0)
        return;
    // Written through writeLog, which bypasses the bucket.
    writeLog(countLine());
    unlogged = 0;
}

QString LogBudget::countLine() const {
    return QStringLiteral("Past the log budget: %1 more %2 not logged")
        .arg(unlogged)
        .arg(unlogged == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}
