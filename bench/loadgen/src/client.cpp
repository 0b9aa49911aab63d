#include "client.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket/option.hpp>

#include "message_kind.hpp"
#include "server_compression.hpp"

namespace loadgen {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr std::size_t kBeastBufferSize = 16 * 1024;
// Without a respawn notice after this long, the space press is assumed lost and repeated.
constexpr auto kRespawnTimeout = std::chrono::seconds(3);
// Only the first few connection problems are worth a line each.
int reportsLeft = 10;

void report(const std::string& what)
{
    if (reportsLeft > 0) {
        --reportsLeft;
        std::cerr << "grellow-loadgen: " << what << '\n';
    }
}

} // namespace

Client::Client(asio::io_context& context, ReadPath path, bool offerDeflate, Tally& tally, std::uint32_t seed)
    : path_(path), tally_(tally), ws_(context), reader_(*this), random_(seed)
{
    if (offerDeflate) {
        boost::beast::websocket::permessage_deflate deflate;
        deflate.client_enable = true;
        ws_.set_option(deflate);
    }
}

void Client::connect(const asio::ip::tcp::endpoint& endpoint, const std::string& host, TimePoint deadline)
{
    state_ = State::Connecting;
    connectDeadline_ = deadline;
    ws_.next_layer().socket().async_connect(endpoint, [this, host](const error_code& error) {
        if (error)
            return connectFailed("connect: " + error.message());
        ws_.next_layer().socket().set_option(asio::ip::tcp::no_delay(true));
        ws_.async_handshake(handshakeResponse_, host, "/", [this](const error_code& error) {
            if (error)
                return connectFailed("handshake: " + error.message());
            opened();
        });
    });
}

void Client::opened()
{
    if (state_ != State::Connecting)
        return;
    state_ = State::Open;
    ++tally_.connected;
    now_ = Clock::now();
    spaceAt_ = now_;
    ws_.text(true);
    ws_.secure_prng(false);
    ws_.read_message_max(0);

    // The server's answer tells the raw reader how to inflate; on its own read path Beast,
    // which read the same answer, inflates by itself.
    const auto answer = handshakeResponse_[boost::beast::http::field::sec_websocket_extensions];
    const auto compression = serverCompression(std::string_view(answer.data(), answer.size()));
    if (compression != ServerCompression::None)
        ++tally_.deflateClients;
    reader_.setCompression(compression);
    handshakeResponse_ = {};

    const std::string early = ws_.next_layer().takeBytesAfterHeader();
    if (path_ == ReadPath::Beast) {
        // Beast still holds those early bytes itself and hands them out on the first read.
        beastWireBytesCounted_ = ws_.next_layer().bytesRead() - early.size();
        beastBuffer_ = std::make_unique<char[]>(kBeastBufferSize);
        readWithBeast();
        return;
    }
    countBytes(early.size());
    reader_.feed(early.data(), early.size());
    if (state_ == State::Open)
        waitReadable();
}

void Client::connectFailed(const std::string& reason)
{
    if (state_ != State::Connecting)
        return;
    state_ = State::Failed;
    ++tally_.failedToConnect;
    report(reason);
    error_code ignored;
    ws_.next_layer().socket().close(ignored);
}

void Client::lost(const std::string& reason)
{
    if (state_ != State::Open)
        return;
    state_ = State::Closed;
    if (!tally_.shuttingDown) {
        ++tally_.disconnected;
        report("connection lost: " + reason);
    }
    error_code ignored;
    ws_.next_layer().socket().close(ignored);
}

void Client::shutdown()
{
    if (state_ == State::Connecting)
        connectFailed("still connecting at the end of the run");
    state_ = State::Closed;
    error_code ignored;
    ws_.next_layer().socket().close(ignored);
}

void Client::waitReadable()
{
    ws_.next_layer().socket().async_wait(asio::ip::tcp::socket::wait_read, [this](const error_code& error) {
        if (state_ != State::Open)
            return;
        if (error)
            return lost(error.message());
        drainSocket();
        if (state_ == State::Open)
            waitReadable();
    });
}

void Client::drainSocket()
{
    // The reactor is edge-triggered: read until the socket says EAGAIN, or the next
    // readiness may never be reported.
    const int fd = ws_.next_layer().socket().native_handle();
    now_ = Clock::now();
    while (state_ == State::Open) {
        ssize_t size = 0;
        if (const auto skippable = reader_.skippable(); skippable > 0) {
            // MSG_TRUNC on TCP drops the bytes in the kernel without copying them out.
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(skippable, 1u << 30));
            size = ::recv(fd, nullptr, want, MSG_TRUNC | MSG_DONTWAIT);
            if (size > 0) {
                countBytes(static_cast<std::size_t>(size));
                reader_.skip(static_cast<std::uint64_t>(size));
                continue;
            }
        } else {
            size = ::recv(fd, tally_.readBuffer.data(), tally_.readBuffer.size(), MSG_DONTWAIT);
            if (size > 0) {
                countBytes(static_cast<std::size_t>(size));
                reader_.feed(tally_.readBuffer.data(), static_cast<std::size_t>(size));
                continue;
            }
        }
        if (size == 0)
            return lost("closed by the server");
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        if (errno != EINTR)
            return lost(std::strerror(errno));
    }
}

void Client::readWithBeast()
{
    ws_.async_read_some(asio::buffer(beastBuffer_.get(), kBeastBufferSize), [this](const error_code& error, std::size_t size) {
        if (state_ != State::Open)
            return;
        if (error)
            return lost(error.message());
        now_ = Clock::now();
        takeBeastBytes(size);
        if (state_ == State::Open)
            readWithBeast();
    });
}

void Client::takeBeastBytes(std::size_t size)
{
    // size is what Beast handed out, inflated; the wire's count is the socket's.
    const std::uint64_t wireBytes = ws_.next_layer().bytesRead();
    countBytes(static_cast<std::size_t>(wireBytes - beastWireBytesCounted_));
    beastWireBytesCounted_ = wireBytes;
    if (!beastInMessage_) {
        beastInMessage_ = true;
        beastMessageSize_ = 0;
        beastPrefix_.clear();
    }
    const std::size_t copy = std::min(size, FrameReader::kPrefixCapacity - beastPrefix_.size());
    beastPrefix_.append(beastBuffer_.get(), copy);
    beastMessageSize_ += size;
    if (ws_.is_message_done()) {
        beastInMessage_ = false;
        onMessage(beastPrefix_, beastMessageSize_);
    }
}

void Client::countBytes(std::size_t size)
{
    if (tally_.inWindow(now_))
        bytesInWindow_ += size;
}

void Client::onMessage(std::string_view prefix, std::uint64_t)
{
    switch (classify(prefix)) {
    case MessageKind::WorldUpdate:
        return recordUpdate();
    case MessageKind::DeathNotice:
        return died();
    case MessageKind::RespawnNotice:
        return respawned();
    case MessageKind::Other:
        return;
    }
}

void Client::onClose()
{
    lost("close frame from the server");
}

void Client::onProtocolError(const char* what)
{
    lost(std::string("protocol error: ") + what);
}

void Client::recordUpdate()
{
    if (tally_.inWindow(now_)) {
        ++updatesInWindow_;
        if (lastUpdate_) {
            const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now_ - *lastUpdate_).count();
            tally_.gaps.add(gap);
            maxGapMicros_ = std::max(maxGapMicros_, gap);
        }
    }
    lastUpdate_ = now_;
}

void Client::died()
{
    ++tally_.deaths;
    dead_ = true;
    awaitingRespawn_ = false;
    // A person lets go of the arrow key and takes a moment before pressing space.
    if (held_ == Key::Left)
        send("leftup");
    else if (held_ == Key::Right)
        send("rightup");
    held_ = Key::None;
    spaceAt_ = after(now_, 300, 1200);
}

void Client::respawned()
{
    ++tally_.respawns;
    dead_ = false;
    awaitingRespawn_ = false;
    steerAt_ = after(now_, 200, 1500);
}

void Client::tick(TimePoint now)
{
    if (state_ == State::Connecting && now > connectDeadline_)
        return connectFailed("timed out connecting");
    if (state_ != State::Open)
        return;
    if (dead_ && now >= spaceAt_) {
        dead_ = false;
        awaitingRespawn_ = true;
        respawnDeadline_ = now + kRespawnTimeout;
        send("spacedown");
    } else if (awaitingRespawn_ && now >= respawnDeadline_) {
        respawnDeadline_ = now + kRespawnTimeout;
        send("spacedown");
    }
    // Steering while the respawn is unconfirmed costs nothing and keeps players moving
    // should the server not announce respawns.
    if (!dead_)
        steer(now);
}

void Client::steer(TimePoint now)
{
    if (now < steerAt_)
        return;
    if (held_ == Key::None) {
        held_ = std::uniform_int_distribution<int>(0, 1)(random_) == 0 ? Key::Left : Key::Right;
        send(held_ == Key::Left ? "leftdown" : "rightdown");
        steerAt_ = after(now, 100, 800);
    } else {
        send(held_ == Key::Left ? "leftup" : "rightup");
        held_ = Key::None;
        steerAt_ = after(now, 200, 1500);
    }
}

void Client::send(const char* command)
{
    ++tally_.commandsSent;
    outbox_.push_back(command);
    if (!writing_)
        writeNext();
}

void Client::writeNext()
{
    // Beast allows one write in flight; the rest wait in the outbox.
    writing_ = true;
    const char* command = outbox_.front();
    outbox_.pop_front();
    ws_.async_write(asio::buffer(command, std::strlen(command)), [this](const error_code& error, std::size_t) {
        writing_ = false;
        if (state_ != State::Open)
            return;
        if (error)
            return lost("write: " + error.message());
        if (!outbox_.empty())
            writeNext();
    });
}

TimePoint Client::after(TimePoint from, int minMs, int maxMs)
{
    return from + std::chrono::milliseconds(std::uniform_int_distribution<int>(minMs, maxMs)(random_));
}

} // namespace loadgen
