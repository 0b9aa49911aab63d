/*
 * Sends systemd its notifications as single datagrams. fromEnvironment builds a notifier only when
 * NOTIFY_SOCKET is set, and the constructor starts a timer at the watchdog interval. ready,
 * stopping and each tick go through notify, which opens a socket, sends one message and closes it.
 * Between sends only the name and the last send's outcome are kept.
 */
#include "operations/servicenotifier.h"

#include "operations/log.h"
#include "operations/metrics.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr long long microsecondsPerMillisecond = 1000;

// systemd's interval for this process, from WATCHDOG_USEC; zero when there is none or it is
// meant for another process.
std::chrono::milliseconds watchdogIntervalFromEnvironment() {
    bool ok = false;
    // WATCHDOG_USEC=20000000 (20 s) gives 20000 ms, and a ping every 5000 ms; the floor of 1 ms
    // keeps a tiny period from becoming zero, which means no watchdog.
    const long long usec = qgetenv("WATCHDOG_USEC").toLongLong(&ok);
    if (!ok || usec <= 0)
        return std::chrono::milliseconds(0);
    // An absent WATCHDOG_PID is taken as meant for this process.
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    if (!pid.isEmpty() && pid.toLongLong() != ::getpid())
        return std::chrono::milliseconds(0);
    // Four times a period: one late or lost datagram never counts as a hang.
    return std::chrono::milliseconds(std::max(1LL, usec / microsecondsPerMillisecond / 4));
}

} // namespace

ServiceNotifier* ServiceNotifier::fromEnvironment(QObject* parent) {
    const QByteArray socketName = qgetenv("NOTIFY_SOCKET");
    if (socketName.isEmpty())
        return nullptr;
    return new ServiceNotifier(socketName, watchdogIntervalFromEnvironment(), parent);
}

ServiceNotifier::ServiceNotifier(const QByteArray& socketName,
                                 std::chrono::milliseconds watchdogInterval, QObject* parent)
    : QObject(parent)
    , socketName(socketName)
    , watchdog(new QTimer(this)) {
    connect(watchdog, &QTimer::timeout, this, &ServiceNotifier::onWatchdogTick);
    if (watchdogInterval.count() > 0)
        watchdog->start(watchdogInterval);
}

void ServiceNotifier::ready() {
    notify("READY=1\nSTATUS=Listening");
}

void ServiceNotifier::stopping() {
    watchdog->stop();
    notify("STOPPING=1\nSTATUS=Closing the players' connections");
}

void ServiceNotifier::onWatchdogTick() {
    // Pings only while the metrics report the game healthy, so a stalled game stops them and
    // systemd restarts it.
    if (metrics().isHealthy(QDateTime::currentMSecsSinceEpoch()))
        notify("WATCHDOG=1");
}

void ServiceNotifier::notify(const QByteArray& state) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A name filling sun_path is refused, which leaves a zero byte after a path; only a path ('/')
    // or an abstract name ('@') is accepted.
    if (socketName.size() >= static_cast<qsizetype>(sizeof address.sun_path) ||
        (socketName[0] != '/' && socketName[0] != '@'))
        return;
    std::memcpy(address.sun_path, socketName.constData(), static_cast<size_t>(socketName.size()));
    // The length below counts no terminator, since every byte of an abstract name is part of it.
    if (socketName[0] == '@')
        address.sun_path[0] = '\0';
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(socketName.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return;
    const bool sent = ::sendto(descriptor, state.constData(), static_cast<size_t>(state.size()),
                               MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length) >= 0;
    // Once per run of failures: the watchdog would repeat it every few seconds.
    if (!sent && !failing)
        writeLog(QStringLiteral("Could not notify the service manager: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // A success clears the flag, so the next run of failures is logged again.
    failing = !sent;
    ::close(descriptor);
}
