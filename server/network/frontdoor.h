#pragma once

#include "network/pageserver.h"
#include "network/trustedproxies.h"
#include "operations/options.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// Accepts every TCP connection on the server's listening sockets, within the caps on connections
// in all and per client address, and waits, within bounds of size and time, for the request head
// without consuming it. A WebSocket upgrade is handed on with its head still unread; any other
// request is answered by the page server and the connection is closed. From a trusted proxy the
// client's address is read first (PROXY header, forwarding headers), and the caps count by it.
class FrontDoor : public QObject {
    Q_OBJECT

public:
    // What a listening socket is for: the game (players, the page, health, and metrics unless
    // they have a socket of their own), or only health and metrics.
    enum class Purpose { Game, Monitoring };

    explicit FrontDoor(const ServerOptions& options, QObject* parent = nullptr);

    bool listen(const ListenAddress& address, Purpose purpose);
    // Takes over a socket that already listens (handed over by systemd).
    bool adopt(int descriptor, Purpose purpose);
    // Stops accepting; connections already taken carry on.
    void close();
    QString errorString() const { return lastError; }
    // Where it listens for this purpose, as ADDRESS:PORT.
    QStringList addresses(Purpose purpose) const;

signals:
    // The receiver takes the link over; the head is still unread. `client` is the address the
    // client is known by.
    void webSocketRequested(QTcpSocket* link, const QByteArray& head, const QHostAddress& client);

private:
    struct Arrival;

    QTcpServer* newServer(Purpose purpose);
    void onNewConnection(QTcpServer* server, Purpose purpose);
    void onAcceptError(QTcpServer* server);
    bool admitAddress(QTcpSocket* socket, const QHostAddress& client);
    void refuse(QTcpSocket* socket, const QHostAddress& client, const QString& reason);
    void inspect(QTcpSocket* socket, Arrival& arrival);
    bool readProxyHeaderOf(QTcpSocket* socket, Arrival& arrival);
    void answer(QTcpSocket* socket, const QByteArray& head, const Arrival& arrival);

    QList<QPair<QTcpServer*, Purpose>> servers;
    QString lastError;
    PageServer pages;
    const TrustedProxies proxies;
    const int maximumConnections;
    const int maximumPerAddress;
    int open = 0;
    QHash<QString, int> openByAddress;
};
