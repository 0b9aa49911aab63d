/*
 * Serves clients from one thread with a level-triggered epoll loop over the listener, a periodic
 * timerfd and each client socket. readFrom gathers an upgrade head until its blank line, and
 * answer replies with the 101 and a welcome. On each timer expiry, step hands the current recorded
 * frame to every open client through the SendPath in one batch. Bytes the kernel refuses wait in
 * the client's pending buffer, where flush drains them under EPOLLOUT. Later frames queue behind
 * them, so each client's order holds.
 */
#include "broadcaster.hpp"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "frames.hpp"
#include "handshake.hpp"

namespace limit {

namespace {

constexpr auto kPeriodNs = 29'000'000L;
// A client this far behind is not reading; the game server drops such clients too.
constexpr std::size_t kMostPending = 4 << 20;
constexpr std::size_t kLongestHead = 16 << 10;

// Example: id 300 gives the byte 0xac (low 0x2c with the continuation bit set, 2 left over) and
// then 0x02, so the message is 01 01 ac 02. Id 0 still gives one byte, 0x00, because the loop body
// runs once.
std::string welcome(std::uint64_t id)
{
    // Type 1, version 1, the player's id as an unsigned LEB128.
    std::string message{'\x01', '\x01'};
    do {
        const auto low = static_cast<char>(id & 0x7f);
        id >>= 7;
        message += static_cast<char>(low | (id != 0 ? 0x80 : 0));
    } while (id != 0);
    return message;
}

} // namespace

Broadcaster::Broadcaster(std::uint16_t port, const RecordedSteps& steps, std::unique_ptr<SendPath> sendPath, std::string& error)
    : steps_(steps), sendPath_(std::move(sendPath))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the constructor returns with error set, leaving epoll_ and timer_ at -1 so the
    // destructor skips them.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4096) != 0) {
        error = std::string("cannot listen on port ") + std::to_string(port) + ": " + std::strerror(errno);
        return;
    }
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // A periodic timer keeps an absolute schedule: a late step does not move the later ones.
    const itimerspec period{{0, kPeriodNs}, {0, kPeriodNs}};
    ::timerfd_settime(timer_, 0, &period, nullptr);
    for (const int fd : {listener_, timer_}) {
        epoll_event event{EPOLLIN, {.fd = fd}};
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
}

Broadcaster::~Broadcaster()
{
    for (const auto& [fd, client] : clients_)
        ::close(fd);
    for (const int fd : {listener_, epoll_, timer_})
        if (fd >= 0)
            ::close(fd);
}

void Broadcaster::run()
{
    std::vector<epoll_event> events(1024);
    for (;;) {
        // A failed wait such as EINTR returns -1, which the inner loop skips; at most 1024 events
        // come back per call.
        const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            const auto what = events[static_cast<std::size_t>(i)].events;
            if (fd == listener_) {
                accept();
            } else if (fd == timer_) {
                std::uint64_t expirations = 0;
                // Steps missed while late are dropped, not made up, as a timer-driven server does.
                if (::read(timer_, &expirations, sizeof expirations) > 0)
                    step();
            } else if (const auto found = clients_.find(fd); found != clients_.end()) {
                // Writable is handled first because flush can close and erase the client; contains
                // then keeps readFrom away from that erased entry.
                if (what & EPOLLOUT)
                    flush(fd, found->second);
                if ((what & (EPOLLIN | EPOLLHUP | EPOLLERR)) && clients_.contains(fd))
                    readFrom(fd, found->second);
            }
        }
    }
}

void Broadcaster::accept()
{
    for (;;) {
        // Accepts until accept4 fails, which is EAGAIN once the backlog is empty, so one wake-up
        // drains every waiting connection.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        clients_.emplace(fd, Client{});
        epoll_event event{EPOLLIN, {.fd = fd}};
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
}

void Broadcaster::readFrom(int fd, Client& client)
{
    char buffer[16 << 10];
    for (;;) {
        const ssize_t size = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // A zero read is the peer's close; EAGAIN and EINTR just end this round. Bytes that arrive
        // after the handshake are read and discarded.
        if (size == 0 || (size < 0 && errno != EAGAIN && errno != EINTR))
            return close(fd);
        if (size < 0)
            return;
        if (!client.open) {
            client.head.append(buffer, static_cast<std::size_t>(size));
            // The blank line is looked for before the size check, so a head completed by its last
            // read is answered. Any bytes after the blank line are dropped along with head.
            if (client.head.find("\r\n\r\n") != std::string::npos)
                return answer(fd, client);
            if (client.head.size() > kLongestHead)
                return close(fd);
        }
        if (static_cast<std::size_t>(size) < sizeof buffer)
            return;
    }
}

void Broadcaster::answer(int fd, Client& client)
{
    const auto handshake = answerHandshake(client.head);
    if (!handshake)
        return close(fd);
    client.head.clear();
    client.head.shrink_to_fit();
    client.open = true;
    client.deflate = handshake->deflate;
    // Response and welcome go out as one buffer. Ids start at 1 and advance only on accepted
    // handshakes.
    queue(fd, client, handshake->response + binaryFrame(welcome(nextId_++), Payload::Plain));
}

void Broadcaster::step()
{
    sends_.clear();
    // Idle clients get a Send that points at the shared frame in steps_, not a copy. Clients with
    // pending bytes take the frame through queue, behind those bytes.
    for (auto& [fd, client] : clients_) {
        if (!client.open)
            continue;
        const std::string& frame = steps_.frame(tick_, client.deflate);
        if (client.pending.empty())
            sends_.push_back({fd, &frame, 0});
        else
            queue(fd, client, frame);
    }
    ++tick_;
    sendPath_->sendAll(sends_);
    // A result short of a full write, other than a hard error, keeps the unsent tail: a 1000-byte
    // frame with result 600 leaves bytes 600..999 pending, and -EAGAIN keeps all 1000.
    for (const Send& send : sends_) {
        if (send.result == static_cast<long>(send.bytes->size()))
            continue;
        if (send.result < 0 && send.result != -EAGAIN) {
            close(send.fd);
            continue;
        }
        Client& client = clients_.at(send.fd);
        client.pending.assign(*send.bytes, send.result < 0 ? 0 : static_cast<std::size_t>(send.result));
        watch(send.fd, true);
    }
}

void Broadcaster::queue(int fd, Client& client, std::string_view bytes)
{
    const bool idle = client.pending.empty();
    // Example: 100 bytes under 4 MiB already pending plus a 200-byte frame closes the client. A
    // client that is not idle already has EPOLLOUT watched, so there is no flush here.
    if (client.pending.size() + bytes.size() > kMostPending)
        return close(fd);
    client.pending += bytes;
    if (idle)
        flush(fd, client);
}

void Broadcaster::flush(int fd, Client& client)
{
    while (!client.pending.empty()) {
        const ssize_t sent = ::send(fd, client.pending.data(), client.pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN)
                return watch(fd, true);
            if (errno != EINTR)
                return close(fd);
            continue;
        }
        client.pending.erase(0, static_cast<std::size_t>(sent));
    }
    // Stops EPOLLOUT wake-ups once nothing is left to send.
    watch(fd, false);
}

void Broadcaster::watch(int fd, bool writable)
{
    epoll_event event{EPOLLIN | (writable ? EPOLLOUT : 0u), {.fd = fd}};
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

// Closing the descriptor also drops it from the epoll set; a caller's Client reference is invalid
// afterwards.
void Broadcaster::close(int fd)
{
    ::close(fd);
    clients_.erase(fd);
}

} // namespace limit
