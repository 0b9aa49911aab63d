#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <QUrl>

// A player's WebSocket opened by hand, so that the world's first answer is read as it was sent:
// Qt's own client takes a close status from 1012 to 2999 for a protocol error, as browsers no
// longer do.
class RawPlayer : public QObject {
    Q_OBJECT

public:
    enum class State { Joining, Playing, Refused, Lost };

    explicit RawPlayer(const QUrl& url, QObject* parent = nullptr);

    State state() const { return current; }
    // Of the close frame that refused the player.
    quint16 closeStatus() const { return status; }
    const QByteArray& closeReason() const { return reason; }
    // Leaves the world, as a closed tab does.
    void leave() { socket.abort(); }

signals:
    // Playing, refused or lost: no longer joining.
    void settled();

private:
    void onReadyRead();
    void settle(State state);

    QTcpSocket socket;
    QByteArray received;
    State current = State::Joining;
    quint16 status = 0;
    QByteArray reason;
};
