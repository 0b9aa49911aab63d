#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "event_follower.hpp"
#include "frame_reader.hpp"
#include "kept_bytes.hpp"
#include "socket_watch.hpp"
#include "tally.hpp"
#include "tee_socket.hpp"

namespace loadgen {

// How a client reads after the handshake: Beast's own read path, or frames parsed
// straight off the socket with the payload bulk discarded in the kernel.
enum class ReadPath { Raw, Beast };

// What a client asks to be spoken to in: the text protocol, or the event protocol
// (subprotocol grellow.v1), falling back to text where the server does not offer it.
enum class Protocol { Text, Events };

struct ClientSettings {
    ReadPath path = ReadPath::Raw;
    // Ask for permessage-deflate in the handshake, as browsers do.
    bool offerDeflate = true;
    Protocol protocol = Protocol::Text;
    // Event protocol only: rebuild the world and check it.
    EventFollower::Checking checking = EventFollower::Checking::Off;
};

// One simulated player: a WebSocket connection that drains everything the server sends,
// records world-update timing into the tally, and presses keys like a person would.
class Client final : private FrameReader::Listener, private SocketWatch::Reader {
public:
    enum class State { Idle, Connecting, Open, Failed, Closed };

    // watch waits for the raw reader's bytes.
    Client(boost::asio::io_context& context, SocketWatch& watch, const ClientSettings& settings, Tally& tally, std::uint32_t seed);

    void connect(const boost::asio::ip::tcp::endpoint& endpoint, const std::string& host, TimePoint deadline);
    // Drives the keyboard and the connect timeout; called every few milliseconds.
    void tick(TimePoint now);
    void shutdown();
    // A verifying client asks for a last world state to compare with; true once it has one
    // (or is no verifying client, or no longer connected).
    bool finishVerifying(TimePoint now);

    State state() const { return state_; }
    std::uint64_t updatesInWindow() const { return updatesInWindow_; }
    // Bytes on the wire, compressed as they came.
    std::uint64_t bytesInWindow() const { return bytesInWindow_; }
    std::optional<TimePoint> lastUpdate() const { return lastUpdate_; }
    std::int64_t maxGapMicros() const { return maxGapMicros_; }

private:
    enum class Key { None, Left, Right };

    void opened();
    void connectFailed(const std::string& reason);
    void lost(const std::string& reason);

    void readable() override;
    void readWithBeast();
    void takeBeastBytes(std::size_t size);
    void countBytes(std::size_t size);

    void onMessage(std::string_view prefix, std::uint64_t size, bool whole) override;
    void onClose() override;
    void onProtocolError(const char* what) override;
    void takeTextMessage(std::string_view prefix);
    void takeEventMessage(std::string_view message, bool whole);
    void recordUpdate();
    void died();
    void respawned();

    void steer(TimePoint now);
    void send(events::KeyCode key);
    void send(std::string_view message);
    void writeNext();
    TimePoint after(TimePoint from, int minMs, int maxMs);

    SocketWatch& watch_;
    ReadPath path_;
    // What the server agreed to; until the handshake, what was asked for.
    Protocol protocol_;
    Tally& tally_;
    boost::beast::websocket::stream<TeeSocket> ws_;
    boost::beast::websocket::response_type handshakeResponse_;
    FrameReader reader_;
    State state_ = State::Idle;
    TimePoint connectDeadline_{};
    TimePoint now_{};

    // Beast read path only: its buffer and the message being assembled.
    std::unique_ptr<char[]> beastBuffer_;
    bool beastInMessage_ = false;
    std::uint64_t beastMessageSize_ = 0;
    KeptBytes beastKept_{FrameReader::kPrefixCapacity};
    std::uint64_t beastWireBytesCounted_ = 0;

    // Keyboard. A new player is dead until it presses space.
    std::minstd_rand random_;
    bool dead_ = true;
    bool awaitingRespawn_ = false;
    TimePoint spaceAt_{};
    TimePoint respawnDeadline_{};
    Key held_ = Key::None;
    TimePoint steerAt_{};
    std::deque<std::string_view> outbox_;
    bool writing_ = false;

    EventFollower follower_;

    std::uint64_t updatesInWindow_ = 0;
    std::uint64_t bytesInWindow_ = 0;
    std::optional<TimePoint> lastUpdate_;
    std::int64_t maxGapMicros_ = 0;
};

} // namespace loadgen
