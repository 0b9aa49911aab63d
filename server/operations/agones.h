#pragma once

#include <QObject>
#include <chrono>

class QNetworkAccessManager;
class QTimer;

// Keeps an Agones SDK sidecar informed over its local REST API (http://localhost:PORT): Ready
// once the game port listens, then Health at each tick while steps run, and nothing while the
// game stalls, so that Agones replaces a stuck server. Until the sidecar answers, Ready is tried
// again at every tick.
class AgonesSdk : public QObject {
    Q_OBJECT

public:
    // The sidecar's port comes from AGONES_SDK_HTTP_PORT, which Agones sets in the game server's
    // container; without it there is no sidecar and this is null.
    static AgonesSdk* fromEnvironment(QObject* parent);

    AgonesSdk(quint16 port, std::chrono::milliseconds tick, QObject* parent = nullptr);

private:
    void onTick();
    void post(const QString& path);

    quint16 port;
    QNetworkAccessManager* network;
    QTimer* timer;
    bool ready = false;
    bool requestPending = false;
    bool failureLogged = false;
};
