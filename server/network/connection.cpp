#include "network/connection.h"

#include "operations/log.h"
#include "operations/metrics.h"
#include "websocket/handshake.h"

#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>

using namespace websocket;

namespace {

// What Qt reads from one link in one pass of the event loop: a client that sends as fast as it
// can then costs the others no more than this per pass.
constexpr qint64 readBufferSize = 64 * 1024;
// What is handed to Qt at a time once the kernel takes no more; the rest stays shared in the
// queue instead of being copied into Qt's buffer.
constexpr qsizetype handOverSize = 64 * 1024;
// A client that does not answer a close frame is cut off after this.
constexpr int closingTimeoutMs = 2000;
// How often the kernel is asked how much of the stream the client has received.
constexpr qint64 receivedCheckIntervalMs = 50;

std::optional<QString> decodedUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

Connection::Connection(QTcpSocket* link, const QHostAddress& client, const Limits& limits,
                       QObject* parent)
    : QObject(parent)
    , link(link)
    , limits(limits)
    , address(client)
    , reader(limits.maximumMessageSize)
    , allowance(limits.maximumMessagesPerSecond, 0) {
    link->setParent(this);
    link->setReadBufferSize(readBufferSize);
    clock.start();
    connect(link, &QTcpSocket::disconnected, this, &Connection::onDisconnected);
    connect(link, &QTcpSocket::bytesWritten, this, &Connection::onBytesWritten);
}

Connection::~Connection() {
    // The link goes with this object; its last signals must not reach a half-destroyed one.
    link->disconnect(this);
}

bool Connection::answerHandshake(const RequestHead& head, bool offerDeflate,
                                 const QByteArray& subprotocol) {
    link->read(head.bytes().size());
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
    connect(link, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    if (link->bytesAvailable() > 0)
        onReadyRead();
    if (link->state() != QAbstractSocket::ConnectedState)
        onDisconnected();
}

void Connection::onReadyRead() {
    // Every message read in this pass is logged with one write.
    LogBatch batch;
    inbox += link->readAll();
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
    QTimer::singleShot(closingTimeoutMs, link, &QTcpSocket::abort);
    QMetaObject::invokeMethod(this, &Connection::finishClosing, Qt::QueuedConnection);
}

// The link is closed once the close frame has gone; until then the queue keeps draining.
void Connection::finishClosing() {
    if (outbox.empty())
        link->disconnectFromHost();
}

void Connection::drop() {
    if (state == State::Gone)
        return;
    state = State::Closing;
    giveUpSending();
    QMetaObject::invokeMethod(link, &QTcpSocket::abort, Qt::QueuedConnection);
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

void Connection::enqueue(const QByteArray& bytes) {
    if (state != State::Open)
        return;
    const bool wasEmpty = outbox.empty();
    outbox.push(bytes);
    bytesQueued += bytes.size();
    if (wasEmpty)
        flush();
}

void Connection::mark(qint64 timedFromMs, bool snapshot) {
    if (state == State::Open)
        unreceived.push_back({bytesQueued, timedFromMs, snapshot});
}

bool Connection::hasFallenBehind() {
    const qint64 lag = lagMs();
    if (unreceived.empty())
        return false;
    const Mark& oldest = unreceived.front();
    // Frames behind a snapshot are shared with other clients, but each one held here keeps a
    // world update alive for as long as this client does not read.
    if (oldest.snapshot && bytesQueued - oldest.end > limits.maximumBytesBehindSnapshot)
        return true;
    return lag > limits.maximumLagMs;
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
    if (::ioctl(static_cast<int>(link->socketDescriptor()), TIOCOUTQ, &unacknowledged) != 0)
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

// While Qt holds nothing unsent for the link, frames go to the kernel at once, straight from the
// shared bytes. When the kernel takes no more, one slice is handed to Qt, which writes it when
// the link can take it and then reports back; frames stay whole and in order.
void Connection::flush() {
    const int descriptor = static_cast<int>(link->socketDescriptor());
    while (!outbox.empty() && link->bytesToWrite() == 0 && descriptor >= 0) {
        const QByteArrayView unsent = outbox.unsent();
        const ssize_t written =
            ::send(descriptor, unsent.data(), static_cast<size_t>(unsent.size()),
                   MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The link is broken; Qt reports its end when it next reads.
            outbox.clear();
            break;
        }
        const qsizetype taken = std::max<qsizetype>(written, 0);
        const qsizetype left = unsent.size() - taken;
        bytesToKernel += taken;
        outbox.advance(taken);
        if (left > 0) {
            const QByteArrayView rest = outbox.unsent();
            const qsizetype slice = std::min(handOverSize, left);
            link->write(rest.data(), slice);
            outbox.advance(slice);
        }
    }
    if (state == State::Closing && outbox.empty() && link->bytesToWrite() == 0)
        finishClosing();
}

void Connection::onBytesWritten(qint64 bytes) {
    bytesToKernel += bytes;
    if (link->bytesToWrite() == 0)
        flush();
}
