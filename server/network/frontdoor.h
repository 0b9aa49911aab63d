#pragma once

#include "operations/options.h"
#include "network/pageserver.h"

#include <QHash>
#include <QObject>
#include <QString>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Accepts every TCP connection on the game port, within the caps on connections in all and per
// address, and waits, within bounds of size and time, for the request head without consuming it.
// A WebSocket upgrade is handed on with its head still unread; any other request is answered by
// the page server and the connection is closed.
class FrontDoor : public QObject {
    Q_OBJECT

public:
    explicit FrontDoor(const ServerOptions& options, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const;

signals:
    // The receiver takes the link over; the head is still unread.
    void webSocketRequested(QTcpSocket* link, const QByteArray& head);

private:
    void onNewConnection();
    void onAcceptError();
    bool admit(QTcpSocket* socket);
    void refuse(QTcpSocket* socket, const QString& reason);
    void inspect(QTcpSocket* socket, QTimer* deadline);

    QTcpServer* tcpServer;
    PageServer pages;
    const int maximumConnections;
    const int maximumPerAddress;
    int open = 0;
    QHash<QString, int> openByAddress;
};
