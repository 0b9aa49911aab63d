#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

class LogBudget;

// The log lines of refused connections: "Connection from ADDRESS refused: REASON". A client that
// keeps knocking must not fill the log, so an address gets one such line and then, once a second
// at most, one line that counts the refusals since ("Connection from ADDRESS: 812 more refused
// (REASON)"). Many addresses together keep within the log's budget: a refusal whose line does not
// fit is counted with the address's next.
class RefusalLog {
public:
    explicit RefusalLog(LogBudget& budget);

    void refused(const QString& address, const QString& reason);

private:
    struct Quiet {
        qint64 loggedAtMs;
        qint64 unlogged;
        QString reason; // of the last refusal not logged
    };

    void forgetQuiet(qint64 nowMs);

    LogBudget& budget;
    QElapsedTimer clock;
    QHash<QString, Quiet> byAddress;
    qint64 sweptAtMs = 0;
};
