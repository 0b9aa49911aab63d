#pragma once

#include "operations/listenaddress.h"
#include "network/pagefiles.h"

#include <QObject>
#include <QString>

class Placer;
class QTcpServer;
class QTcpSocket;
class QTimer;
class RequestHead;

// The lobby's HTTP side: the page, the same files a world serves, and /where, which tells the
// page which world to play in. Connections are bounded in number, head size and time, as at a
// world's door; every answer closes its connection.
class LobbyServer : public QObject {
    Q_OBJECT

public:
    LobbyServer(Placer& placer, QObject* parent = nullptr);

    bool listen(const ListenAddress& address);
    QString errorString() const { return lastError; }

private:
    void onNewConnection();
    void inspect(QTcpSocket* socket, QTimer* deadline);
    void answer(QTcpSocket* socket, const RequestHead& head);
    void answerWhere(QTcpSocket* socket, const QByteArray& query, bool withBody);

    Placer& placer;
    PageFiles files;
    QTcpServer* server;
    QString lastError;
    int open = 0;
};
