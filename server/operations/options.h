#pragma once

#include "operations/listenaddress.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>
#include <optional>

// Everything an operator can set on the command line, with the defaults that make the server
// behave as it always has. Parsed once at start, then read-only.
struct ServerOptions {
    quint16 port = 10001;
    // Where to listen for players, the page, /healthz and /metrics. Empty: every address, IPv4
    // and IPv6, on `port`. Sockets handed over by systemd take the place of both.
    QList<ListenAddress> listen;
    // When set, /metrics is answered here and no longer where players connect.
    std::optional<ListenAddress> metricsListen;
    // Peers (reverse proxies, load balancers) whose word on the client's address is taken: the
    // PROXY protocol's header and the X-Forwarded-For and X-Real-IP headers. From anyone else
    // those are ignored, or refused as a bad request.
    QList<QPair<QHostAddress, int>> trustedProxies;
    // Opened relative to the working directory, and reopened by name on SIGHUP.
    QString logPath = QStringLiteral("grellow.log");
    // The "Server to player" lines are most of the log's volume (every update to every player).
    bool logSentMessages = true;

    // Connections beyond this are refused at once. 0: as many as the open-files limit allows,
    // keeping a reserve for the log, the page server and Qt.
    int maxConnections = 0;
    // Players in this world at once; 0: no cap of its own. A player beyond it is accepted and told
    // at once that the world is full (close status 1013), so that a page can look elsewhere.
    int maxPlayers = 0;
    // Per client address; players behind one NAT share an address. Loopback is never capped.
    int maxConnectionsPerAddress = 64;
    // A client that sends more messages than this in one second is closed for flooding.
    int maxMessagesPerSecond = 100;
    // A client whose oldest unsent message is older than this has stopped reading.
    int maxLagMs = 2000;
    // A joining client must read its trail snapshot at least this fast (bytes a second), and no
    // more than this may queue behind the snapshot meanwhile.
    qint64 minSnapshotBytesPerSecond = 64 * 1024;
    qint64 maxBytesBehindSnapshot = 16 * 1024 * 1024;
    // New connections from one address in a second (a burst of this many, then this many a
    // second); loopback is never limited. A page load opens one for every file.
    int maxNewConnectionsPerAddress = 60;
    // Connections still sending their request head, which have a cap of their own.
    int maxPendingHeads = 256;

    // Bytes a second of log lines about what clients send; past it they are counted per player
    // and summarised instead of written.
    qint64 logBudgetBytesPerSecond = 256 * 1024;

    // permessage-deflate level for clients that negotiate it: 0 switches compression off.
    int compressionLevel = 1;

    // When the world holds more trail points than this, a new world starts.
    qint64 trailPointCeiling = 1000000;
};
