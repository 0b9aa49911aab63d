#pragma once

#include "operations/tokenbucket.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

// The one budget of bytes a second for every log line that clients can cause: what they send,
// their connections and departures, page requests and refusals. What clients do must not decide
// how fast the log grows. A line that does not fit is left out: its writer counts it to sum it up
// later, or hands it to the budget's own count, which comes out, paid for like any line, before
// the next lines that fit: "Past the log budget: 812 more lines not logged".
class LogBudget {
public:
    explicit LogBudget(qint64 bytesPerSecond);

    // Writes the lines, in order, when they fit together with the budget's own count, and says
    // whether they did; writes nothing otherwise.
    bool tryWrite(const QStringList& messages);
    // Writes the line, or counts it as left out.
    void write(const QString& message);
    // Lines left out that their writer will not sum up itself.
    void leftOut(qint64 lines);
    // Writes the count of lines left out, whether it fits or not: for the end.
    void flush();

private:
    QString countLine() const;

    QElapsedTimer clock;
    TokenBucket bucket; // of bytes
    qint64 unlogged = 0;
};
