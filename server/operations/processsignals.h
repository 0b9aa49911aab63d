#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Unix signals into events of the event loop. SIGINT and SIGTERM ask for an orderly stop
// after which the server is expected back (a restart, an upgrade); SIGQUIT for one after which it
// is not (players should look elsewhere). A second one of the three ends the process at once, for
// a stop that hangs. SIGHUP asks for the log to be reopened. A signal handler may do almost nothing, so it only
// writes the signal's number to a socket pair without blocking; the event loop reads it (the
// pattern of Qt's "Calling Qt Functions From Unix Signal Handlers").
class ProcessSignals : public QObject {
    Q_OBJECT

public:
    enum class Stop { ComingBack, GoingAway };
    Q_ENUM(Stop)

    explicit ProcessSignals(QObject* parent = nullptr);
    ~ProcessSignals() override;

signals:
    void logReopenRequested();
    void stopRequested(ProcessSignals::Stop kind);

private:
    static void handle(int signal);
    void onSignalled();

    QSocketNotifier* notifier;
};
