#pragma once

#include "network/addressrates.h"
#include "network/pageserver.h"
#include "network/refusallog.h"
#include "operations/options.h"

#include <QHash>
#include <QObject>
#include <QString>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QTimer;
class RequestHead;

// Accepts every TCP connection on the game port and waits, within bounds of size and time, for
// the request head without consuming it. A WebSocket upgrade is handed on with its head still
// unread, within the cap on players; any other request is answered by the page server, full or
// not, and the connection is closed.
//
// What a connection may hold is bounded at the door: descriptors for all connections together,
// connections per client address, new connections per address a second, and connections still
// sending their head, which have a cap of their own and a short deadline, so that slow heads
// cannot keep players out.
class FrontDoor : public QObject {
    Q_OBJECT

public:
    explicit FrontDoor(const ServerOptions& options, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const;

signals:
    // The receiver takes the link over; the head is still unread.
    void webSocketRequested(QTcpSocket* link, const RequestHead& head);

private:
    // What the door counts of one client address.
    struct AddressCount {
        int open = 0;
        int pendingHeads = 0;
    };

    void onNewConnection();
    void onAcceptError();
    bool admit(QTcpSocket* socket);
    void awaitHead(QTcpSocket* socket, const QString& key);
    void countOut(const QString& key, int AddressCount::*count);
    void refuse(QTcpSocket* socket, const QString& reason,
                const QByteArray& answer = serviceUnavailable);
    void inspect(QTcpSocket* socket, QTimer* deadline);
    void handOver(QTcpSocket* socket, const RequestHead& head);

    static const QByteArray serviceUnavailable;

    QTcpServer* tcpServer;
    PageServer pages;
    const int maximumOpen; // every connection: the descriptors they take
    const int maximumPlayers;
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
