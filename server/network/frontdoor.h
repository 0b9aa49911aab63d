#pragma once

#include "network/addressrates.h"
#include "network/pageserver.h"
#include "network/refusallog.h"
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
class RequestHead;

// Accepts every TCP connection on the server's listening sockets and waits, within bounds of size
// and time, for the request head without consuming it. A WebSocket upgrade is handed on with its
// head still unread, within the cap on players; any other request is answered by the page server,
// full or not, and the connection is closed. From a trusted proxy the client's address is read
// first (PROXY header, forwarding headers), and the per-address bounds count by it.
//
// What a connection may hold is bounded at the door: descriptors for all connections together,
// connections per client address, new connections per address a second, and connections still
// sending their head, which have a cap of their own and a short deadline, so that slow heads
// cannot keep players out.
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
    void webSocketRequested(QTcpSocket* link, const RequestHead& head, const QHostAddress& client);
    // The same for a player beyond the world's own cap, who is to be told that it is full.
    void fullWorldRequested(QTcpSocket* link, const RequestHead& head, const QHostAddress& client);

private:
    struct Arrival;
    // What the door counts of one client address.
    struct AddressCount {
        int open = 0;
        int pendingHeads = 0;
    };

    QTcpServer* newServer(Purpose purpose);
    void onNewConnection(QTcpServer* server, Purpose purpose);
    void onAcceptError(QTcpServer* server);
    bool admit(QTcpSocket* socket, const QHostAddress& peer, bool fromTrustedProxy);
    bool admitAddress(QTcpSocket* socket, const QHostAddress& client);
    void awaitHead(QTcpSocket* socket, Arrival& arrival);
    void countOut(const QString& key, int AddressCount::*count);
    void refuse(QTcpSocket* socket, const QHostAddress& client, const QString& reason,
                const QByteArray& answer = serviceUnavailable);
    void inspect(QTcpSocket* socket, Arrival& arrival);
    bool readProxyHeaderOf(QTcpSocket* socket, Arrival& arrival);
    void answer(QTcpSocket* socket, const RequestHead& head, const Arrival& arrival);
    void handOver(QTcpSocket* socket, const RequestHead& head, const QHostAddress& client);

    static const QByteArray serviceUnavailable;

    QList<QPair<QTcpServer*, Purpose>> servers;
    QString lastError;
    PageServer pages;
    const TrustedProxies proxies;
    const int maximumOpen; // every connection: the descriptors they take
    const int maximumPlayers;
    const int worldCap; // 0: none
    const int maximumPerAddress;
    const int maximumPendingHeads;
    const int maximumPendingHeadsPerAddress;
    int open = 0;
    int players = 0;
    int pendingHeads = 0;
    QHash<QString, AddressCount> byAddress;
    AddressRates newConnections;
    RefusalLog refusals;
};
