#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Unix signals into events of the event loop. SIGINT and SIGTERM end the loop in order, as
// closing the window does; a second one ends the process at once, for a shutdown that hangs.
// SIGHUP asks for the log to be reopened. A signal handler may do almost nothing, so it only
// writes the signal's number to a socket pair without blocking; the event loop reads it (the
// pattern of Qt's "Calling Qt Functions From Unix Signal Handlers").
class ProcessSignals : public QObject {
    Q_OBJECT

public:
    explicit ProcessSignals(QObject* parent = nullptr);
    ~ProcessSignals() override;

signals:
    void logReopenRequested();

private:
    static void handle(int signal);
    void onSignalled();

    QSocketNotifier* notifier;
};
