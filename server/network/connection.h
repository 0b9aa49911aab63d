#pragma once

#include "network/gamesockets.h"
#include "network/outbox.h"
#include "operations/tokenbucket.h"
#include "websocket/deflate.h"
#include "websocket/framereader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>

class Audience;
class QTcpSocket;
class RequestHead;

// One WebSocket connection, the only owner of its TCP link from the opening handshake to the
// end. It reads and checks the client's frames within the bounds it was given, answers pings and
// close frames itself, and writes the server's frames, which are shared between connections and
// queued by reference, so a world update queued for a thousand clients is held once. From the
// handshake on it reads and writes the socket itself, waited on with every other player's.
class Connection : public QObject, private GameSockets::Watcher {
    Q_OBJECT

public:
    struct Limits {
        qint64 maximumMessageSize;
        int maximumMessagesPerSecond;
        // How long the oldest frame the client has not received may wait.
        qint64 maximumLagMs;
        // A trail snapshot has as long as its size takes at this rate, and no more than this
        // may queue behind it.
        qint64 minimumSnapshotBytesPerSecond;
        qint64 maximumBytesBehindSnapshot;
    };

    // Takes the link over with the request head still unread. `client` is the address the
    // client is known by (the peer's, or the one a trusted proxy gave).
    Connection(QTcpSocket* link, const QHostAddress& client, const Limits& limits,
               GameSockets& sockets, QObject* parent);
    ~Connection() override;

    // Answers the opening handshake, agreeing to `subprotocol` when the client offers it. False
    // when the head is not one the server accepts: the client has been told and the link is
    // closing.
    bool answerHandshake(const RequestHead& head, bool offerDeflate, const QByteArray& subprotocol);
    // Handles whatever the client sent right behind its head, and all it sends from now on.
    void start();

    QHostAddress peerAddress() const { return address; }
    bool compresses() const { return deflate; }
    // The subprotocol agreed to in the handshake; empty for none.
    const QByteArray& subprotocol() const { return agreedSubprotocol; }
    // Everybody who speaks the protocol this connection agreed to; set once it is agreed.
    Audience& audience() const { return *speaks; }
    void setAudience(Audience& audience) { speaks = &audience; }

    // Queues one frame.
    void send(const QByteArray& frame);
    // Queues one frame given as a header and shared pieces of payload, sent in order: the trail
    // snapshot, which takes long to read. It has as long as its size takes at the minimum rate,
    // the frames behind it are timed from the moment the client has it, and only so many bytes
    // may queue behind it meanwhile.
    void sendSnapshot(const QByteArray& header, const QList<QByteArray>& payloadPieces);
    // Whether the client has stopped reading: its oldest frame not yet received (queued here or
    // held by the kernel) is overdue by more than the permitted lag, or too much waits behind
    // its snapshot. The kernel is asked what the client has received only when what is known
    // makes it look behind, and once a second in any case.
    bool hasFallenBehind();
    // How long the oldest frame the client has not yet received has been overdue, in
    // milliseconds: frames held by the kernel count as well as frames still queued here; a
    // snapshot and what waits behind it count from the moment the client could have had it.
    qint64 lagMs();

    // Starts the closing handshake; the link ends once the close frame is out.
    void close(quint16 status, const QByteArray& reason = {});
    // Ends the link without ceremony, from the event loop (never inside the caller's walk).
    void drop();

signals:
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& payload);
    void pongReceived(quint64 elapsedMs);
    void flooding();
    void closed();

private:
    // The end of one frame in the stream of bytes sent to the client, and from when its wait
    // counts: when it was queued, or later for a snapshot and for what waits behind one.
    struct Mark {
        qint64 end;
        qint64 timedFromMs;
        bool snapshot;
    };

    int descriptor() const override { return socket; }
    void onReadable() override;
    void onWritable() override;
    int unsent(struct iovec* pieces, int capacity) override;
    void sent(long result) override;

    void takeOver(QByteArray pending);
    void handleInbox();
    void onDisconnected();
    void giveUpSending();
    void abort();
    void closeSocket();
    // What is known without asking the kernel.
    bool looksBehind(qint64 now) const;
    void handle(websocket::Frame& frame);
    void handleMessage(const QByteArray& payload);
    void handleClose(const QByteArray& payload);
    void closeForFault(quint16 status);
    void enqueue(const QByteArray& bytes);
    void mark(qint64 timedFromMs, bool snapshot);
    void forgetReceived();
    void waitForWriting(bool wait);
    void finishClosing();

    // Held only for the front door, which counts the connection until it goes: the socket
    // itself is read and written here.
    QTcpSocket* link;
    GameSockets& sockets;
    int socket = -1;
    bool reading = false;
    bool waitingToWrite = false;
    const Limits limits;
    QHostAddress address;
    QElapsedTimer clock; // since the link was taken over: the pong figure and the send clock
    websocket::FrameReader reader;
    QByteArray inbox;
    // The message being assembled from its fragments.
    QByteArray message;
    websocket::Opcode messageOpcode = websocket::Opcode::Continuation;
    bool messageCompressed = false;
    bool assembling = false;

    bool deflate = false;
    QByteArray agreedSubprotocol;
    Audience* speaks = nullptr;
    std::unique_ptr<websocket::Inflater> inflater;

    // Flood control: a second's worth of messages, refilled at the permitted rate. A burst of
    // keys is fine, a stream far beyond what a person can press is not.
    TokenBucket allowance;

    Outbox outbox;
    qint64 bytesQueued = 0;   // the stream position after every frame queued
    qint64 bytesToKernel = 0; // what the kernel has taken
    std::deque<Mark> unreceived;
    qint64 receivedCheckedAtMs = -1;

    enum class State { Handshaking, Open, Closing, Gone };
    State state = State::Handshaking;
};
