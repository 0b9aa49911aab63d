#include "operations/socketactivation.h"

#include <QByteArray>
#include <QStringList>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The first descriptor systemd passes; 0 to 2 stay the standard streams.
constexpr int firstListenDescriptor = 3;

} // namespace

QList<InheritedSocket> takeInheritedSockets() {
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray count = qgetenv("LISTEN_FDS");
    const QStringList names = QString::fromUtf8(qgetenv("LISTEN_FDNAMES")).split(u':');
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    bool pidOk = false;
    bool countOk = false;
    const long long listenPid = pid.toLongLong(&pidOk);
    const int sockets = count.toInt(&countOk);
    // Variables meant for another process (a parent that did not clear them) hand over nothing.
    if (!pidOk || !countOk || listenPid != ::getpid() || sockets <= 0)
        return {};
    QList<InheritedSocket> inherited;
    for (int i = 0; i < sockets; ++i) {
        const int descriptor = firstListenDescriptor + i;
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        inherited.append({descriptor, i < names.size() ? names[i] : QString()});
    }
    return inherited;
}
