#include "testclient.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

TestClient::TestClient(QObject* parent)
    : QObject(parent) {
    connect(&socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& message) { messages << message; });
}

bool TestClient::connectToServer() {
    // The spy exists before open, so a connected signal that comes quickly is still seen.
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:10001/")));
    return connected.wait(10000);
}

bool TestClient::waitForDisconnected() {
    // A socket already unconnected would not emit disconnected again, so the call returns at once.
    if (socket.state() == QAbstractSocket::UnconnectedState)
        return true;
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    return disconnected.wait(10000);
}
