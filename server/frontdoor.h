#pragma once

#include "pageserver.h"

#include <QObject>
#include <QString>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Accepts every TCP connection on the game port and waits, within bounds of size and time, for
// the request head without consuming it. A WebSocket upgrade is handed on with its head still
// unread; any other request is answered by the page server and the connection is closed.
class FrontDoor : public QObject {
    Q_OBJECT

public:
    explicit FrontDoor(QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const;

signals:
    void webSocketRequested(QTcpSocket* socket);

private:
    void onNewConnection();
    void inspect(QTcpSocket* socket, QTimer* deadline);

    QTcpServer* tcpServer;
    PageServer pages;
};
