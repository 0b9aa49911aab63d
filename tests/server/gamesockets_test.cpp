/*
 * Checks that Outbox counts handed-over bytes correctly across frame borders, and that GameSockets
 * delivers every queued byte in order, both through io_uring and with one send per socket. Sender
 * stands in for a connection: queue pushes a frame into its Outbox and calls sendSoon. Its
 * onWritable takes pending pieces from unsent and reports each result to sent, which advances the
 * Outbox and keeps write interest only while bytes remain. The test drains the other end with
 * readAll, which runs the event loop so that sending can go on.
 */
#include "network/gamesockets.h"
#include "network/outbox.h"

#include <QTest>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

// Lets Handover values sit in a QTest data column, as in everythingQueuedArrivesInOrder_data.
Q_DECLARE_METATYPE(GameSockets::Handover)

// The wait for every player's socket and the handover of what is queued for them: what goes in
// comes out whole and in order, through io_uring and without it, also when the kernel takes
// only part of it.
class GameSocketsTest : public QObject {
    Q_OBJECT

private slots:
    void outboxHandsOnAcrossFrames_data();
    void outboxHandsOnAcrossFrames();
    void everythingQueuedArrivesInOrder_data();
    void everythingQueuedArrivesInOrder();
};

namespace {

// One end of a socket pair, sending what it is given the way a connection does.
struct Sender : GameSockets::Watcher {
    Sender(GameSockets& sockets, int descriptor)
        : sockets(sockets)
        , socket(descriptor) {
        // Watched for reading from the start but not for writing; write interest comes only from
        // sent, once bytes are left over.
        sockets.watch(socket, this, true, false);
    }
    ~Sender() { sockets.forget(socket, this); }

    void queue(const QByteArray& frame) {
        outbox.push(frame);
        sockets.sendSoon(this);
    }
    int descriptor() const override { return socket; }
    void onReadable() override { ++readable; }
    void onWritable() override {
        // Up to 16 pieces per sendmsg, without blocking, until unsent finds nothing or the kernel
        // takes nothing.
        iovec pieces[16];
        while (const int count = unsent(pieces, 16)) {
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = static_cast<std::size_t>(count);
            const ssize_t written = ::sendmsg(socket, &message, MSG_DONTWAIT);
            // A failure goes to sent as a negated errno, e.g. -EAGAIN when the kernel's buffer is
            // full; sent advances the Outbox only for a positive count.
            sent(written < 0 ? -errno : written);
            if (written <= 0)
                return;
        }
    }
    int unsent(iovec* pieces, int capacity) override {
        // Zero on an empty Outbox, which ends the loop in onWritable.
        return outbox.empty() ? 0 : outbox.unsent(pieces, capacity);
    }
    void sent(long result) override {
        if (result > 0)
            outbox.advance(result);
        // Every report counts, including partial and failed ones; write interest stays on only
        // while something is left, so the rest goes out once the socket has room.
        ++sends;
        sockets.watch(socket, this, true, !outbox.empty());
    }

    GameSockets& sockets;
    int socket;
    Outbox outbox;
    int readable = 0;
    int sends = 0;
};

QByteArray readAll(int descriptor, qsizetype expected) {
    QByteArray received;
    char buffer[65536];
    // Runs the event loop between reads so that GameSockets can keep sending; end of stream or any
    // error other than EAGAIN stops early with a short result.
    while (received.size() < expected) {
        QCoreApplication::processEvents();
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            received.append(buffer, got);
        else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            break;
    }
    return received;
}

} // namespace

void GameSocketsTest::outboxHandsOnAcrossFrames_data() {
    QTest::addColumn<qsizetype>("taken");
    QTest::addColumn<QByteArrayList>("left");
    // The three frames hold 9 bytes; for example, taking 5 consumes abc and the de of defg,
    // leaving fg and hi.
    QTest::newRow("nothing") << qsizetype{0} << QByteArrayList{"abc", "defg", "hi"};
    QTest::newRow("inside the first") << qsizetype{2} << QByteArrayList{"c", "defg", "hi"};
    QTest::newRow("the first whole") << qsizetype{3} << QByteArrayList{"defg", "hi"};
    QTest::newRow("into the second") << qsizetype{5} << QByteArrayList{"fg", "hi"};
    QTest::newRow("all but one byte") << qsizetype{8} << QByteArrayList{"i"};
    QTest::newRow("all") << qsizetype{9} << QByteArrayList{};
}

void GameSocketsTest::outboxHandsOnAcrossFrames() {
    QFETCH(qsizetype, taken);
    QFETCH(QByteArrayList, left);
    Outbox outbox;
    for (const char* frame : {"abc", "defg", "hi"})
        outbox.push(frame);
    // Taken in two sends, which must add up as one.
    outbox.advance(taken / 2);
    outbox.advance(taken - taken / 2);
    QCOMPARE(outbox.empty(), left.isEmpty());
    if (left.isEmpty())
        return;
    iovec pieces[2];
    const int count = outbox.unsent(pieces, 2);
    // Only two pieces fit, so when three are left, just the first two come back.
    QCOMPARE(count, std::min<int>(2, static_cast<int>(left.size())));
    for (int i = 0; i < count; ++i)
        QCOMPARE(QByteArray(static_cast<const char*>(pieces[i].iov_base),
                            static_cast<qsizetype>(pieces[i].iov_len)),
                 left[i]);
}

void GameSocketsTest::everythingQueuedArrivesInOrder_data() {
    QTest::addColumn<GameSockets::Handover>("handover");
    QTest::addColumn<int>("frameSize");
    QTest::newRow("io_uring, small frames") << GameSockets::Handover::Ring << 100;
    QTest::newRow("io_uring, more than the kernel takes at once")
        << GameSockets::Handover::Ring << 300000;
    QTest::newRow("one send each, small frames") << GameSockets::Handover::EachAlone << 100;
    QTest::newRow("one send each, more than the kernel takes at once")
        << GameSockets::Handover::EachAlone << 300000;
}

void GameSocketsTest::everythingQueuedArrivesInOrder() {
    QFETCH(GameSockets::Handover, handover);
    QFETCH(int, frameSize);
    GameSockets sockets(handover);
    if (handover == GameSockets::Handover::Ring && !sockets.batches())
        QSKIP("io_uring is not available here");
    // In each pair, end [0] is the Sender's and end [1] is read by the test.
    int pairs[2][2];
    for (auto& pair : pairs)
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    QByteArray expected[2];
    {
        Sender first(sockets, pairs[0][0]), second(sockets, pairs[1][0]);
        for (int frame = 0; frame < 5; ++frame) {
            for (int to = 0; to < 2; ++to) {
                // Each frame has its own letter per frame and destination: the first pair gets a
                // to e and the second b to f, so reordering or crossing between pairs would show.
                const QByteArray bytes(frameSize, static_cast<char>('a' + frame + to));
                (to == 0 ? first : second).queue(bytes);
                expected[to] += bytes;
            }
        }
        for (int to = 0; to < 2; ++to)
            QCOMPARE(readAll(pairs[to][1], expected[to].size()), expected[to]);
        // Every sender was handed over once for all its frames, and then again only for what the
        // kernel had no room for.
        if (frameSize == 100)
            QCOMPARE(first.sends, 1);
        // The other end closing is news for the watcher of this one.
        ::close(pairs[0][1]);
        // The peer's close makes the watched end readable at end of stream; the second pair's peer
        // stays open.
        QTRY_VERIFY(first.readable > 0);
        QCOMPARE(second.readable, 0);
    }
    // The Senders have already left the watch at the block's end. pairs[0][1] was closed above.
    for (int descriptor : {pairs[0][0], pairs[1][0], pairs[1][1]})
        ::close(descriptor);
}

QTEST_MAIN(GameSocketsTest)
#include "gamesockets_test.moc"
