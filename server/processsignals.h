#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into an orderly end of the event loop, as closing the window does.
// A signal handler may do almost nothing, so it only writes a byte to a socket pair; the event
// loop reads it and quits (the pattern of Qt's "Calling Qt Functions From Unix Signal Handlers").
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    static void handle(int signal);
    void onSignalled();

    QSocketNotifier* notifier;
};
