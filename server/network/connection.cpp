#include "network/connection.h"

#include "operations/log.h"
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

} // namespace

Connection::Connection(QTcpSocket* link, const Limits& limits, QObject* parent)
    : QObject(parent)
    , link(link)
    , limits(limits)
    , address(link->peerAddress())
    , reader(limits.maximumMessageSize)
    , allowance(limits.maximumMessagesPerSecond) {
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

bool Connection::answerHandshake(const QByteArray& head, bool offerDeflate,
                                 const QByteArray& subprotocol) {
    link->read(head.size());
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
            close(status::protocolError);
            break;
        }
        if (result == FrameReader::Result::TooLarge) {
            close(status::tooBig);
            break;
        }
        if (!withinRate()) {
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

// A bucket that holds a second's worth of messages and refills at the permitted rate: a burst
// of keys is fine, a stream far beyond what a person can press is not.
bool Connection::withinRate() {
    const qint64 now = clock.elapsed();
    const double rate = limits.maximumMessagesPerSecond;
    allowance = std::min(rate, allowance + static_cast<double>(now - allowanceAtMs) * rate / 1000);
    allowanceAtMs = now;
    if (allowance < 1)
        return false;
    allowance -= 1;
    return true;
}

void Connection::handle(Frame& frame) {
    if (isControl(frame.opcode)) {
        if (frame.rsv1)
            return close(status::protocolError);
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
        return close(status::protocolError);
    if (!continuation) {
        assembling = true;
        messageOpcode = frame.opcode;
        messageCompressed = frame.rsv1;
        message.clear();
    }
    if (message.size() + frame.payload.size() > limits.maximumMessageSize)
        return close(status::tooBig);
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
        std::optional<QByteArray> inflated = inflater->inflate(payload, limits.maximumMessageSize);
        if (!inflated)
            return close(status::tooBig);
        bytes = *inflated;
    }
    if (messageOpcode == Opcode::Binary) {
        emit binaryReceived(bytes);
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return close(status::invalidData);
    emit textReceived(text);
}

void Connection::handleClose(const QByteArray& payload) {
    // The client's status is echoed back; a close without one is answered with "normal".
    const quint16 status = payload.size() >= 2
                               ? static_cast<quint16>((quint8(payload[0]) << 8) | quint8(payload[1]))
                               : status::normal;
    close(status);
}

void Connection::close(quint16 status) {
    if (state != State::Open)
        return;
    enqueue(closeFrame(status));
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
    outbox.clear();
    unreceived.clear();
    QMetaObject::invokeMethod(link, &QTcpSocket::abort, Qt::QueuedConnection);
}

void Connection::onDisconnected() {
    if (state == State::Gone)
        return;
    state = State::Gone;
    outbox.clear();
    unreceived.clear();
    emit closed();
}

void Connection::send(const QByteArray& frame) {
    enqueue(frame);
    mark(false);
}

void Connection::sendExempt(const QByteArray& header, const QList<QByteArray>& payloadPieces) {
    enqueue(header);
    for (const QByteArray& piece : payloadPieces) {
        if (!piece.isEmpty())
            enqueue(piece);
    }
    mark(true);
}

void Connection::enqueue(const QByteArray& bytes) {
    if (state != State::Open)
        return;
    outbox.push_back(bytes);
    bytesQueued += bytes.size();
    if (outbox.size() == 1)
        flush();
}

void Connection::mark(bool exempt) {
    if (state == State::Open)
        unreceived.push_back({bytesQueued, clock.elapsed(), exempt});
}

qint64 Connection::lagMs() {
    const qint64 now = clock.elapsed();
    if (now - receivedCheckedAtMs >= receivedCheckIntervalMs) {
        receivedCheckedAtMs = now;
        forgetReceived();
    }
    if (unreceived.empty() || unreceived.front().exempt)
        return 0;
    return now - unreceived.front().queuedAtMs;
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
        const bool exempt = unreceived.front().exempt;
        unreceived.pop_front();
        if (exempt) {
            for (Mark& waiting : unreceived)
                waiting.queuedAtMs = std::max(waiting.queuedAtMs, now);
        }
    }
}

// While Qt holds nothing unsent for the link, frames go to the kernel at once, straight from the
// shared bytes. When the kernel takes no more, one slice is handed to Qt, which writes it when
// the link can take it and then reports back; frames stay whole and in order.
void Connection::flush() {
    const int descriptor = static_cast<int>(link->socketDescriptor());
    while (!outbox.empty() && link->bytesToWrite() == 0 && descriptor >= 0) {
        const QByteArray& front = outbox.front();
        const qsizetype left = front.size() - sentOfFront;
        const ssize_t written = ::send(descriptor, front.constData() + sentOfFront,
                                       static_cast<size_t>(left), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The link is broken; Qt reports its end when it next reads.
            outbox.clear();
            break;
        }
        sentOfFront += std::max<qsizetype>(written, 0);
        bytesToKernel += std::max<qsizetype>(written, 0);
        if (sentOfFront < front.size()) {
            const qsizetype slice = std::min(handOverSize, front.size() - sentOfFront);
            link->write(front.constData() + sentOfFront, slice);
            sentOfFront += slice;
        }
        if (sentOfFront == front.size()) {
            outbox.pop_front();
            sentOfFront = 0;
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
