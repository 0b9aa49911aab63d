#pragma once

#include <QByteArray>
#include <QObject>
#include <chrono>

class QTimer;

// Keeps systemd informed when it runs the server as a Type=notify service: READY=1 once the
// server listens, WATCHDOG=1 at a quarter of the watchdog period while steps run (so a game that
// stalls is restarted), STOPPING=1 when an orderly stop begins. Written straight to the datagram
// socket systemd names in NOTIFY_SOCKET; a name starting with '@' is in the abstract namespace.
class ServiceNotifier : public QObject {
    Q_OBJECT

public:
    // Null when systemd did not ask (no NOTIFY_SOCKET).
    static ServiceNotifier* fromEnvironment(QObject* parent);

    // A watchdog interval of zero sends no WATCHDOG=1.
    ServiceNotifier(const QByteArray& socketName, std::chrono::milliseconds watchdogInterval,
                    QObject* parent = nullptr);

    void ready();
    void stopping();

private:
    void onWatchdogTick();
    void notify(const QByteArray& state);

    QByteArray socketName;
    QTimer* watchdog;
    bool failing = false;
};
