#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Keeps an Agones SDK sidecar informed over its local REST API (http://localhost:PORT): Ready
// once the game port listens, then Health at each tick while steps run, and nothing while the
// game stalls, so that Agones replaces a stuck server; the players counter (count and capacity)
// whenever either changes; Allocated once the world has players, so that a fleet's rollout or
// scale-down spares it, and Ready again once it has stayed empty for a while, so that a
// scale-down may take it; Shutdown when the world ends. The sidecar may start after the server
// or answer errors: each call is tried again at the next tick, and the game never waits for one.
class AgonesSdk : public QObject {
    Q_OBJECT

public:
    // The sidecar's port comes from AGONES_SDK_HTTP_PORT, which Agones sets in the game server's
    // container; without it there is no sidecar and this is null.
    static AgonesSdk* fromEnvironment(QObject* parent);

    struct Timing {
        std::chrono::milliseconds tick;
        std::chrono::milliseconds emptyBeforeReady; // Allocated and empty this long: Ready again
    };
    AgonesSdk(quint16 port, Timing timing, QObject* parent = nullptr);

    // The world is gone for good: Agones may delete its GameServer. Called as the process ends,
    // once the players have been closed (a deletion sooner would stop the server again while it
    // closes them); waits for the sidecar's answer, briefly.
    void shutdown();

private:
    // One kind of call: at most one of it on its way at a time, and its failures logged once a run.
    struct Call {
        bool pending = false;
        bool failureLogged = false;
    };
    struct PlayersCounter {
        qint64 count = -1;
        qint64 capacity = -1;
        bool operator==(const PlayersCounter&) const = default;
    };

    void onTick();
    void tellLifecycle();
    void tellPlayers();
    QNetworkReply* send(Call& call, const QByteArray& verb, const QString& path,
                        const QByteArray& body, std::function<void()> onSuccess);

    quint16 port;
    std::chrono::milliseconds emptyBeforeReady;
    QNetworkAccessManager* network;
    QTimer* timer;
    Call lifecycle;
    Call counter;
    Call allocation;
    bool ready = false;
    bool allocated = false;
    QElapsedTimer empty; // since an allocated world lost its last player; invalid otherwise
    PlayersCounter told;
};
