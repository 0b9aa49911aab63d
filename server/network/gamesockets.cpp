#include "network/gamesockets.h"

#include "operations/log.h"

#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cerrno>
#include <liburing.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What one wake-up of the event loop takes from the epoll instance at most; the rest is
// reported again on the next.
constexpr int eventsPerWake = 256;
// Sends in one submission at most; a larger batch goes in several.
constexpr unsigned ringEntries = 1024;
// The frames of one socket in one send at most: a step queues one or two.
constexpr int piecesPerSend = 16;

} // namespace

GameSockets::GameSockets(Handover handover, QObject* parent)
    : QObject(parent)
    , epoll(::epoll_create1(EPOLL_CLOEXEC))
    , notifier(new QSocketNotifier(epoll, QSocketNotifier::Read, this)) {
    connect(notifier, &QSocketNotifier::activated, this, &GameSockets::onReady);
    if (handover == Handover::EachAlone)
        return;
    ring = std::make_unique<io_uring>();
    // With SUBMIT_ALL a send the kernel refuses does not hold back the ones behind it: each
    // submission is taken whole, and each send reports back.
    if (io_uring_queue_init(ringEntries, ring.get(), IORING_SETUP_SUBMIT_ALL) != 0)
        giveUpRing();
}

void GameSockets::giveUpRing() {
    ring.reset();
    writeLog(QStringLiteral("io_uring is not available: every send is a call of its own"));
}

GameSockets::~GameSockets() {
    if (ring)
        io_uring_queue_exit(ring.get());
    delete notifier;
    ::close(epoll);
}

void GameSockets::watch(int descriptor, Watcher* watcher, bool read, bool write) {
    epoll_event event{};
    // Level-triggered: a watcher that leaves bytes unread is told again on the next wake.
    event.events = (read ? EPOLLIN | EPOLLRDHUP : 0u) | (write ? EPOLLOUT : 0u);
    event.data.ptr = watcher;
    if (::epoll_ctl(epoll, EPOLL_CTL_MOD, descriptor, &event) != 0 && errno == ENOENT)
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, descriptor, &event);
}

void GameSockets::forget(int descriptor, Watcher* watcher) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, descriptor, nullptr);
    if (watcher->dueToSend) {
        watcher->dueToSend = false;
        due.erase(std::find(due.begin(), due.end(), watcher));
    }
}

// In the order asked for, which is the same in every step: the gaps between a client's
// messages stay even.
void GameSockets::sendSoon(Watcher* watcher) {
    if (watcher->dueToSend)
        return;
    watcher->dueToSend = true;
    due.push_back(watcher);
    if (handOverQueued)
        return;
    handOverQueued = true;
    QMetaObject::invokeMethod(this, &GameSockets::handOver, Qt::QueuedConnection);
}

// An ended socket reports itself readable: reading it finds the end. An error is found by
// reading or sending as well.
void GameSockets::onReady() {
    std::array<epoll_event, eventsPerWake> events;
    const int count = ::epoll_wait(epoll, events.data(), eventsPerWake, 0);
    for (int i = 0; i < count; ++i) {
        auto* watcher = static_cast<Watcher*>(events[i].data.ptr);
        const uint32_t what = events[i].events;
        if (what & (EPOLLOUT | EPOLLERR))
            watcher->onWritable();
        if (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
            watcher->onReadable();
    }
}

void GameSockets::handOver() {
    handOverQueued = false;
    // Whatever a send's outcome queues goes in the next pass.
    std::vector<Watcher*> batch;
    batch.swap(due);
    for (Watcher* watcher : batch)
        watcher->dueToSend = false;
    if (ring) {
        handOverByRing(batch);
        return;
    }
    for (Watcher* watcher : batch)
        watcher->onWritable();
}

// Every send carries MSG_DONTWAIT, so the kernel completes each at once, with what the socket
// took or EAGAIN, as a plain send would; the pieces stay in place until then.
void GameSockets::handOverByRing(const std::vector<Watcher*>& batch) {
    struct Send {
        Watcher* watcher;
        msghdr message;
        std::array<iovec, piecesPerSend> pieces;
    };
    std::vector<Send> sends;
    sends.reserve(std::min<std::size_t>(batch.size(), ringEntries));
    for (std::size_t start = 0; start < batch.size(); start += ringEntries) {
        sends.clear();
        const std::size_t end = std::min<std::size_t>(batch.size(), start + ringEntries);
        for (std::size_t i = start; i < end; ++i) {
            Send& send = sends.emplace_back();
            send.watcher = batch[i];
            const int pieces = batch[i]->unsent(send.pieces.data(), piecesPerSend);
            if (pieces == 0) {
                sends.pop_back();
                continue;
            }
            send.message = msghdr{};
            send.message.msg_iov = send.pieces.data();
            send.message.msg_iovlen = static_cast<std::size_t>(pieces);
            io_uring_sqe* entry = io_uring_get_sqe(ring.get());
            io_uring_prep_sendmsg(entry, batch[i]->descriptor(), &send.message,
                                  MSG_DONTWAIT | MSG_NOSIGNAL);
            io_uring_sqe_set_data64(entry, sends.size() - 1);
        }
        if (sends.empty())
            continue;
        int submitted = 0;
        while ((submitted = io_uring_submit_and_wait(
                    ring.get(), static_cast<unsigned>(sends.size()))) == -EINTR) {
        }
        if (submitted < 0) {
            io_uring_queue_exit(ring.get());
            giveUpRing();
            for (std::size_t i = start; i < batch.size(); ++i)
                batch[i]->onWritable();
            return;
        }
        for (std::size_t done = 0; done < sends.size(); ++done) {
            io_uring_cqe* completion = nullptr;
            int waited = 0;
            while ((waited = io_uring_wait_cqe(ring.get(), &completion)) == -EINTR) {
            }
            if (waited != 0)
                break;
            const long result = completion->res;
            Watcher* watcher = sends[io_uring_cqe_get_data64(completion)].watcher;
            io_uring_cqe_seen(ring.get(), completion);
            watcher->sent(result);
        }
    }
}
