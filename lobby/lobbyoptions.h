#pragma once

#include "operations/listenaddress.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// One world of a fixed list: its name, the WebSocket URL a browser reaches it at, and where the
// lobby asks it for its status (by default /status beside the URL, over http or https).
struct WorldAddress {
    QString name;
    QUrl url;
    QUrl statusUrl;
};

// How the lobby reaches an Agones Allocator Service, and how a browser reaches the game servers
// it allocates.
struct AgonesOptions {
    QUrl allocator; // https://HOST[:PORT]; http only with `insecure`
    QString nameSpace = QStringLiteral("default");
    QString fleet;
    // The client certificate and key of mutual TLS, and the CA that signed the service's own;
    // without a CA the system's are trusted.
    QString certificatePath;
    QString keyPath;
    QString caPath;
    bool insecure = false;
    // A browser's URL of a game server, with {name} for its name.
    QString urlTemplate;
    // An allocated world is chosen only with at least this many seats free, since the allocator
    // learns of players up to a second late and other lobbies send players too.
    qint64 minimumFreeSeats = 2;
};

struct LobbyOptions {
    ListenAddress listen{QHostAddress::Any, 10000};
    QList<WorldAddress> worlds;
    std::optional<AgonesOptions> agones;
};

// The URL of a world's /status beside its WebSocket URL: ws becomes http, wss https.
QUrl statusUrlOf(const QUrl& webSocketUrl);
