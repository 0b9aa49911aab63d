#pragma once

#include <QObject>
#include <QStringList>
#include <QWebSocket>

// A WebSocket client of the game that keeps every text message it receives.
class TestClient : public QObject {
    Q_OBJECT

public:
    explicit TestClient(QObject* parent = nullptr);

    bool connectToServer();
    void send(const QString& text) { socket.sendTextMessage(text); }
    void close() { socket.close(); }
    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    bool waitForDisconnected();

    QWebSocket socket;
    QStringList messages;
};
