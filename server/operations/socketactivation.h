#pragma once

#include <QList>
#include <QString>

// A listening socket that the service manager opened and handed over (systemd's socket
// activation), with the name its unit gave it (FileDescriptorName=; "" when it gave none).
struct InheritedSocket {
    int descriptor;
    QString name;
};

// The sockets passed in LISTEN_FDS from descriptor 3 on, if LISTEN_PID names this process; none
// otherwise. The variables are removed, so that nothing started later takes them for its own.
QList<InheritedSocket> takeInheritedSockets();
