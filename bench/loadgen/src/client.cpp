#include "client.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/option.hpp>

#include "message_kind.hpp"
#include "server_compression.hpp"

namespace loadgen {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr std::size_t kBeastBufferSize = 16 * 1024;
constexpr std::string_view kEventSubprotocol = "grellow.v1";
// Steps are a few hundred bytes; the rest of a larger message (the world state on joining)
// matters only to a verifying client, which keeps every byte.
constexpr std::size_t kEventBytesKept = 64 * 1024;

// The key messages of both protocols, in the order of the key codes.
constexpr std::string_view kKeyWords[] = {"leftdown", "leftup", "rightdown", "rightup", "spacedown"};
constexpr char kKeyMessages[][2] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
constexpr char kResyncMessage[] = {static_cast<char>(events::ClientMessage::Resync)};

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

Client::Client(asio::io_context& context, SocketWatch& watch, const ClientSettings& settings, Tally& tally, std::uint32_t seed)
    : watch_(watch), path_(settings.path), protocol_(settings.protocol), tally_(tally), ws_(context), reader_(*this), random_(seed),
      follower_(tally, settings.checking)
{
    namespace websocket = boost::beast::websocket;
    if (settings.offerDeflate) {
        websocket::permessage_deflate deflate;
        deflate.client_enable = true;
        ws_.set_option(deflate);
    }
    if (protocol_ == Protocol::Events) {
        ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
            request.set(boost::beast::http::field::sec_websocket_protocol, boost::beast::string_view(kEventSubprotocol.data(), kEventSubprotocol.size()));
        }));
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
    ws_.secure_prng(false);
    ws_.read_message_max(0);

    // The server's answer tells the raw reader how to inflate; on its own read path Beast,
    // which read the same answer, inflates by itself.
    const auto answer = handshakeResponse_[boost::beast::http::field::sec_websocket_extensions];
    const auto compression = serverCompression(std::string_view(answer.data(), answer.size()));
    if (compression != ServerCompression::None)
        ++tally_.deflateClients;
    reader_.setCompression(compression);
    // A server without the event protocol names no subprotocol: the client then speaks text.
    const auto subprotocol = handshakeResponse_[boost::beast::http::field::sec_websocket_protocol];
    if (protocol_ == Protocol::Events && std::string_view(subprotocol.data(), subprotocol.size()) == kEventSubprotocol) {
        ++tally_.eventClients;
        const std::size_t kept = follower_.verifies() ? std::numeric_limits<std::size_t>::max() : kEventBytesKept;
        reader_.setKeptBytes(kept);
        beastKept_.limit = kept;
        ws_.binary(true);
    } else {
        protocol_ = Protocol::Text;
        ws_.text(true);
    }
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
    if (state_ != State::Open)
        return;
    if (!watch_.add(ws_.next_layer().socket().native_handle(), *this))
        return lost(std::string("epoll_ctl: ") + std::strerror(errno));
    // Bytes that came before the socket was watched raised no edge of their own.
    readable();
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

void Client::readable()
{
    // The watch is edge-triggered: read until the socket has given less than was asked for
    // (whatever arrives after that raises a new edge), or says EAGAIN.
    if (state_ != State::Open)
        return;
    const int fd = ws_.next_layer().socket().native_handle();
    now_ = Clock::now();
    while (state_ == State::Open) {
        ssize_t size = 0;
        std::size_t want = 0;
        if (const auto skippable = reader_.skippable(); skippable > 0) {
            // MSG_TRUNC on TCP drops the bytes in the kernel without copying them out.
            want = static_cast<std::size_t>(std::min<std::uint64_t>(skippable, 1u << 30));
            size = ::recv(fd, nullptr, want, MSG_TRUNC | MSG_DONTWAIT);
            if (size > 0) {
                countBytes(static_cast<std::size_t>(size));
                reader_.skip(static_cast<std::uint64_t>(size));
            }
        } else {
            want = tally_.readBuffer.size();
            size = ::recv(fd, tally_.readBuffer.data(), want, MSG_DONTWAIT);
            if (size > 0) {
                countBytes(static_cast<std::size_t>(size));
                reader_.feed(tally_.readBuffer.data(), static_cast<std::size_t>(size));
            }
        }
        if (size > 0) {
            if (static_cast<std::size_t>(size) < want)
                return;
            continue;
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
        beastKept_.startMessage();
    }
    beastKept_.append(beastBuffer_.get(), size);
    beastMessageSize_ += size;
    if (ws_.is_message_done()) {
        beastInMessage_ = false;
        onMessage(beastKept_.bytes, beastMessageSize_, !beastKept_.cut);
    }
}

void Client::countBytes(std::size_t size)
{
    if (tally_.inWindow(now_))
        bytesInWindow_ += size;
}

void Client::onMessage(std::string_view prefix, std::uint64_t, bool whole)
{
    if (protocol_ == Protocol::Events)
        takeEventMessage(prefix, whole);
    else
        takeTextMessage(prefix);
}

void Client::takeTextMessage(std::string_view prefix)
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

void Client::takeEventMessage(std::string_view message, bool whole)
{
    const EventNews news = follower_.take(message, whole);
    if (news.update)
        recordUpdate();
    if (news.update && whole && tally_.recorder && tally_.inWindow(now_))
        tally_.recorder->take(this, message);
    // A step respawns before it kills.
    if (news.respawned)
        respawned();
    if (news.died)
        died();
    if (news.askForState)
        send(std::string_view(kResyncMessage, sizeof kResyncMessage));
}

bool Client::finishVerifying(TimePoint now)
{
    if (state_ != State::Open || protocol_ != Protocol::Events || !follower_.verifies())
        return true;
    if (follower_.wantsFinalState(now))
        send(std::string_view(kResyncMessage, sizeof kResyncMessage));
    return follower_.finalStateCompared();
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
        send(events::KeyCode::LeftUp);
    else if (held_ == Key::Right)
        send(events::KeyCode::RightUp);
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
        send(events::KeyCode::SpaceDown);
    } else if (awaitingRespawn_ && now >= respawnDeadline_) {
        respawnDeadline_ = now + kRespawnTimeout;
        send(events::KeyCode::SpaceDown);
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
        send(held_ == Key::Left ? events::KeyCode::LeftDown : events::KeyCode::RightDown);
        steerAt_ = after(now, 100, 800);
    } else {
        send(held_ == Key::Left ? events::KeyCode::LeftUp : events::KeyCode::RightUp);
        held_ = Key::None;
        steerAt_ = after(now, 200, 1500);
    }
}

void Client::send(events::KeyCode key)
{
    ++tally_.commandsSent;
    const auto index = static_cast<std::size_t>(key) - 1;
    send(protocol_ == Protocol::Events ? std::string_view(kKeyMessages[index], 2) : kKeyWords[index]);
}

void Client::send(std::string_view message)
{
    outbox_.push_back(message);
    if (!writing_)
        writeNext();
}

void Client::writeNext()
{
    // Beast allows one write in flight; the rest wait in the outbox.
    writing_ = true;
    const std::string_view message = outbox_.front();
    outbox_.pop_front();
    ws_.async_write(asio::buffer(message.data(), message.size()), [this](const error_code& error, std::size_t) {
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
