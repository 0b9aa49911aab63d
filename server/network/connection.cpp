#include "network/connection.h"

#include "operations/log.h"
#include "operations/metrics.h"
#include "websocket/handshake.h"

#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace websocket;

namespace {

// What is read from one link in one pass of the event loop: a client that sends as fast as it
// can then costs the others no more than this per pass.
constexpr qsizetype readBufferSize = 64 * 1024;
// A client that does not answer a close frame is cut off after this.
constexpr int closingTimeoutMs = 2000;
// How often the kernel is asked how much of the stream a client that looks behind has received,
// and how often in any case.
constexpr qint64 receivedCheckIntervalMs = 50;
constexpr qint64 receivedRecheckMs = 1000;
// Frames handed to the kernel in one send at most.
constexpr int piecesPerSend = 16;

std::optional<QString> decodedUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

Connection::Connection(QTcpSocket* link, const QHostAddress& client, const Limits& limits,
                       GameSockets& sockets, QObject* parent)
    : QObject(parent)
    , link(link)
    , sockets(sockets)
    , limits(limits)
    , address(client)
    , reader(limits.maximumMessageSize)
    , allowance(limits.maximumMessagesPerSecond, 0) {
    link->setParent(this);
    clock.start();
}

Connection::~Connection() {
    closeSocket();
}

// The socket leaves Qt's hands: a copy of its descriptor stays here and Qt lets go of its own,
// which ends nothing while the copy is open. What Qt had read behind the head is kept.
void Connection::takeOver(QByteArray pending) {
    socket = ::fcntl(static_cast<int>(link->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    link->abort();
    inbox = std::move(pending);
    if (socket >= 0)
        sockets.watch(socket, this, false, false);
}

void Connection::closeSocket() {
    if (socket < 0)
        return;
    sockets.forget(socket, this);
    ::close(socket);
    socket = -1;
}

bool Connection::answerHandshake(const RequestHead& head, bool offerDeflate,
                                 const QByteArray& subprotocol) {
    link->read(head.bytes().size());
    takeOver(link->readAll());
    const Agreement agreement = answerOpeningHandshake(head, offerDeflate, subprotocol);
    // The answer is the start of the stream of bytes to the client, like any frame after it.
    state = State::Open;
    enqueue(agreement.response);
    if (!agreement.accepted) {
        state = State::Closing;
        QMetaObject::invokeMethod(this, &Connection::finishClosing, Qt::QueuedConnection);
        return false;
    }
    deflate = agreement.deflate;
    agreedSubprotocol = agreement.subprotocol;
    if (deflate)
        inflater = std::make_unique<Inflater>(agreement.clientKeepsContext);
    return true;
}

void Connection::start() {
    if (socket < 0)
        return onDisconnected();
    reading = true;
    sockets.watch(socket, this, true, waitingToWrite);
    if (!inbox.isEmpty())
        handleInbox();
}

// Reads what is there, up to the bound of a pass; the rest is reported again on the next wake.
// Reading nothing means the client has ended the link, and an error that it is broken.
void Connection::onReadable() {
    if (state == State::Gone || !reading)
        return;
    const qsizetype before = inbox.size();
    inbox.resize(before + readBufferSize);
    ssize_t received = 0;
    do {
        received = ::recv(socket, inbox.data() + before, readBufferSize, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    inbox.resize(before + std::max<ssize_t>(received, 0));
    if (received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        closeSocket();
        return onDisconnected();
    }
    if (received > 0)
        handleInbox();
}

void Connection::handleInbox() {
    // Every message read in this pass is logged with one write.
    LogBatch batch;
    qsizetype offset = 0;
    Frame frame;
    while (state == State::Open) {
        const FrameReader::Result result = reader.next(inbox, offset, frame);
        if (result == FrameReader::Result::Incomplete)
            break;
        if (result == FrameReader::Result::Unmasked || result == FrameReader::Result::Malformed) {
            closeForFault(status::protocolError);
            break;
        }
        if (result == FrameReader::Result::TooLarge) {
            closeForFault(status::tooBig);
            break;
        }
        if (!allowance.take(1, clock.elapsed())) {
            emit flooding();
            close(status::policyViolation);
            break;
        }
        handle(frame);
    }
    if (state == State::Open)
        inbox.remove(0, offset);
    else
        inbox.clear();
}

void Connection::handle(Frame& frame) {
    if (isControl(frame.opcode)) {
        if (frame.rsv1)
            return closeForFault(status::protocolError);
        if (frame.opcode == Opcode::Ping)
            send(websocket::frame(Opcode::Pong, frame.payload));
        else if (frame.opcode == Opcode::Pong)
            emit pongReceived(static_cast<quint64>(clock.elapsed()));
        else
            handleClose(frame.payload);
        return;
    }

    const bool continuation = frame.opcode == Opcode::Continuation;
    if (continuation != assembling || (continuation && frame.rsv1) || (frame.rsv1 && !deflate))
        return closeForFault(status::protocolError);
    if (!continuation) {
        assembling = true;
        messageOpcode = frame.opcode;
        messageCompressed = frame.rsv1;
        message.clear();
    }
    if (message.size() + frame.payload.size() > limits.maximumMessageSize)
        return closeForFault(status::tooBig);
    message += frame.payload;
    if (!frame.final)
        return;
    assembling = false;
    handleMessage(message);
    message.clear();
}

void Connection::handleMessage(const QByteArray& payload) {
    QByteArray bytes = payload;
    if (messageCompressed) {
        using Result = Inflater::Inflated::Result;
        Inflater::Inflated inflated = inflater->inflate(payload, limits.maximumMessageSize);
        if (inflated.result == Result::TooLong)
            return closeForFault(status::tooBig);
        if (inflated.result == Result::Corrupt)
            return closeForFault(status::invalidData);
        if (inflated.result == Result::Unavailable)
            return close(status::internalError);
        bytes = std::move(inflated.message);
    }
    if (messageOpcode == Opcode::Binary) {
        emit binaryReceived(bytes);
        return;
    }
    const std::optional<QString> text = decodedUtf8(bytes);
    if (!text)
        return closeForFault(status::invalidData);
    emit textReceived(*text);
}

void Connection::handleClose(const QByteArray& payload) {
    // A close without a status is answered with "normal"; a status the client may send is
    // echoed back, with a reason that is UTF-8 (RFC 6455, section 5.5.1).
    if (payload.isEmpty())
        return close(status::normal);
    const quint16 code = payload.size() >= 2
                             ? static_cast<quint16>((quint8(payload[0]) << 8) | quint8(payload[1]))
                             : 0;
    if (!status::maySend(code))
        return closeForFault(status::protocolError);
    if (!decodedUtf8(QByteArrayView(payload).sliced(2)))
        return closeForFault(status::invalidData);
    close(code);
}

// The client broke the protocol (a frame, a message's size, its text): counted, then closed like
// any other.
void Connection::closeForFault(quint16 status) {
    if (state == State::Open)
        ++metrics().droppedForProtocolErrors;
    close(status);
}

void Connection::close(quint16 status, const QByteArray& reason) {
    if (state != State::Open)
        return;
    enqueue(closeFrame(status, reason));
    state = State::Closing;
    QTimer::singleShot(closingTimeoutMs, this, &Connection::abort);
    QMetaObject::invokeMethod(this, &Connection::finishClosing, Qt::QueuedConnection);
}

// The link is closed once the close frame has gone; until then the queue keeps draining.
void Connection::finishClosing() {
    if (state == State::Closing && outbox.empty())
        abort();
}

void Connection::drop() {
    if (state == State::Gone)
        return;
    state = State::Closing;
    giveUpSending();
    QMetaObject::invokeMethod(this, &Connection::abort, Qt::QueuedConnection);
}

// What the kernel holds for the client still goes out after the socket is closed; what is
// queued here does not.
void Connection::abort() {
    if (state == State::Gone)
        return;
    closeSocket();
    onDisconnected();
}

void Connection::onDisconnected() {
    if (state == State::Gone)
        return;
    state = State::Gone;
    giveUpSending();
    emit closed();
}

// Nothing more reaches the client: the frames still queued go, and with them the marks of what
// it has not received, which would otherwise count as lag.
void Connection::giveUpSending() {
    outbox.clear();
    unreceived.clear();
}

void Connection::send(const QByteArray& frame) {
    enqueue(frame);
    mark(clock.elapsed(), false);
}

void Connection::sendSnapshot(const QByteArray& header, const QList<QByteArray>& payloadPieces) {
    const qint64 start = bytesQueued;
    enqueue(header);
    for (const QByteArray& piece : payloadPieces) {
        if (!piece.isEmpty())
            enqueue(piece);
    }
    constexpr qint64 msPerSecond = 1000;
    const qint64 readingMs =
        (bytesQueued - start) * msPerSecond / limits.minimumSnapshotBytesPerSecond;
    mark(clock.elapsed() + readingMs, true);
}

// Sent at the end of this pass of the event loop, with what is queued for everybody else.
void Connection::enqueue(const QByteArray& bytes) {
    if (state != State::Open)
        return;
    outbox.push(bytes);
    bytesQueued += bytes.size();
    if (!waitingToWrite)
        sockets.sendSoon(this);
}

void Connection::mark(qint64 timedFromMs, bool snapshot) {
    if (state == State::Open)
        unreceived.push_back({bytesQueued, timedFromMs, snapshot});
}

bool Connection::hasFallenBehind() {
    const qint64 now = clock.elapsed();
    const bool suspect = looksBehind(now);
    if (now - receivedCheckedAtMs >= (suspect ? receivedCheckIntervalMs : receivedRecheckMs)) {
        // What still waits for the end of this pass of the event loop is the server's delay, not
        // the client's: it goes to the kernel before the kernel is asked.
        if (suspect && state == State::Open && !waitingToWrite)
            onWritable();
        receivedCheckedAtMs = now;
        forgetReceived();
    }
    return looksBehind(now);
}

bool Connection::looksBehind(qint64 now) const {
    if (unreceived.empty())
        return false;
    const Mark& oldest = unreceived.front();
    // Frames behind a snapshot are shared with other clients, but each one held here keeps a
    // world update alive for as long as this client does not read.
    if (oldest.snapshot && bytesQueued - oldest.end > limits.maximumBytesBehindSnapshot)
        return true;
    return now - oldest.timedFromMs > limits.maximumLagMs;
}

qint64 Connection::lagMs() {
    const qint64 now = clock.elapsed();
    if (now - receivedCheckedAtMs >= receivedCheckIntervalMs) {
        receivedCheckedAtMs = now;
        forgetReceived();
    }
    if (unreceived.empty())
        return 0;
    return std::max(qint64{0}, now - unreceived.front().timedFromMs);
}

// The kernel counts what it holds for the link until the client acknowledges it; what it took
// less that is what the client has.
void Connection::forgetReceived() {
    int unacknowledged = 0;
    if (socket < 0 || ::ioctl(socket, TIOCOUTQ, &unacknowledged) != 0)
        return;
    const qint64 received = bytesToKernel - unacknowledged;
    const qint64 now = clock.elapsed();
    while (!unreceived.empty() && unreceived.front().end <= received) {
        const bool snapshot = unreceived.front().snapshot;
        unreceived.pop_front();
        if (snapshot) {
            for (Mark& waiting : unreceived)
                waiting.timedFromMs = std::max(waiting.timedFromMs, now);
        }
    }
}

int Connection::unsent(iovec* pieces, int capacity) {
    if (socket < 0)
        return 0;
    return outbox.unsent(pieces, capacity);
}

// Frames stay whole and in order: what the kernel did not take is sent once it can take more.
void Connection::sent(long result) {
    if (result == -EINTR)
        return sockets.sendSoon(this);
    if (result == -EAGAIN || result == -EWOULDBLOCK) {
        waitForWriting(true);
        return;
    }
    if (result < 0) {
        // The link is broken; reading it finds its end.
        outbox.clear();
        return;
    }
    bytesToKernel += result;
    outbox.advance(result);
    if (outbox.empty()) {
        waitForWriting(false);
        if (state == State::Closing)
            finishClosing();
    } else {
        // The kernel took part: it takes the rest once it has room.
        waitForWriting(true);
    }
}

void Connection::waitForWriting(bool wait) {
    if (wait == waitingToWrite || socket < 0)
        return;
    waitingToWrite = wait;
    sockets.watch(socket, this, reading, wait);
}

// One send at a time, while the kernel takes everything.
void Connection::onWritable() {
    std::array<iovec, piecesPerSend> pieces;
    while (state != State::Gone) {
        const int count = unsent(pieces.data(), piecesPerSend);
        if (count == 0)
            return;
        msghdr message{};
        message.msg_iov = pieces.data();
        message.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t written = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        sent(written < 0 ? -errno : written);
        std::size_t offered = 0;
        for (int i = 0; i < count; ++i)
            offered += pieces[i].iov_len;
        if (written < 0 || static_cast<std::size_t>(written) < offered)
            return;
    }
}
