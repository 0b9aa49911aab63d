// The load generator end to end, against a scripted server on a real socket.
#include <boost/test/unit_test.hpp>
#include <boost/test/data/test_case.hpp>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>

#include "bench.hpp"
#include "frames.hpp"
#include "message_inflater.hpp"

namespace loadgen {
std::ostream& operator<<(std::ostream& out, ReadPath path) { return out << (path == ReadPath::Raw ? "raw" : "beast"); }
} // namespace loadgen

using namespace loadgen;
using namespace loadgen::testing;
namespace data = boost::unit_test::data;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Answers each handshake in the same write as the first two messages, so they arrive
// in the bytes Beast reads with the HTTP response; then sends world updates every 29 ms
// and decodes what the clients send. When it compresses (to clients that offer
// permessage-deflate), each message is compressed alone, once for every client.
class ScriptedServer {
public:
    static inline const std::string kUpdate = "({players: [" + std::string(3000, 'p') + "], newTrails: []})";

    ScriptedServer(int clients, bool compresses) : clients_(clients), compresses_(compresses)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedServer() { thread_.join(); }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    std::multiset<std::string> commands() const { return commands_; }
    std::string error() const { return error_; }
    // The bytes of one world update on the wire to a client that did or did not agree to compress.
    static std::size_t updateFrameSize(bool compressed) { return frameOf(kUpdate, compressed).size(); }

private:
    static std::string frameOf(const std::string& text, bool compressed)
    {
        if (!compressed)
            return textFrame(text);
        boost::beast::zlib::deflate_stream deflate;
        return frame(1, true, deflateMessage(deflate, text), false, true);
    }

    void run()
    {
        std::vector<tcp::socket> sockets;
        std::vector<bool> compressed;
        std::vector<std::string> incoming(static_cast<std::size_t>(clients_));
        for (int i = 0; i < clients_; ++i) {
            tcp::socket socket(context_);
            acceptor_.accept(socket);
            std::string request;
            asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n");
            const auto keyAt = request.find("Sec-WebSocket-Key: ") + 19;
            boost::beast::websocket::detail::sec_ws_accept_type accept;
            boost::beast::websocket::detail::make_sec_ws_accept(accept, request.substr(keyAt, request.find("\r\n", keyAt) - keyAt));
            const bool compress = compresses_ && request.find("permessage-deflate") != std::string::npos;
            asio::write(socket, asio::buffer("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                             "Sec-WebSocket-Accept: " + std::string(accept.data(), accept.size()) + "\r\n"
                + (compress ? "Sec-WebSocket-Extensions: permessage-deflate; server_no_context_takeover; client_no_context_takeover\r\n" : "")
                + "\r\n"
                + frameOf("({clientPlayerId:" + std::to_string(i + 1) + "})", compress)
                + frameOf("({serverMessage:'Press space to restart',deathByWall:true})", compress)));
            socket.non_blocking(true);
            sockets.push_back(std::move(socket));
            compressed.push_back(compress);
        }
        const std::string plainUpdate = frameOf(kUpdate, false);
        const std::string compressedUpdate = frameOf(kUpdate, true);
        for (int tick = 0; tick < 70; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(29));
            for (std::size_t i = 0; i < sockets.size(); ++i) {
                boost::system::error_code ignored;
                asio::write(sockets[i], asio::buffer(compressed[i] ? compressedUpdate : plainUpdate), ignored);
                char buffer[4096];
                const auto size = sockets[i].read_some(asio::buffer(buffer), ignored);
                incoming[i].append(buffer, size);
                decode(incoming[i]);
            }
        }
    }

    // Client frames must be masked; anything else is a fault of the load generator.
    void decode(std::string& bytes)
    {
        while (bytes.size() >= 6) {
            const auto length = static_cast<std::size_t>(bytes[1] & 0x7F);
            const auto first = static_cast<unsigned char>(bytes[0]);
            if ((first != 0x81 && first != 0xC1) || !(bytes[1] & 0x80) || length >= 126) {
                error_ = "unexpected client frame";
                bytes.clear();
                return;
            }
            if (bytes.size() < 6 + length)
                return;
            std::string payload = bytes.substr(6, length);
            for (std::size_t i = 0; i < length; ++i)
                payload[i] ^= bytes[2 + i % 4];
            commands_.insert(first == 0xC1 ? inflate(payload) : payload);
            bytes.erase(0, 6 + length);
        }
    }

    static std::string inflate(const std::string& payload)
    {
        MessageInflater inflater;
        inflater.startMessage(false);
        KeptBytes text(64);
        if (!inflater.inflate(payload.data(), payload.size(), text) || !inflater.finishMessage(text))
            return "corrupt compressed command";
        return text.bytes;
    }

    int clients_;
    bool compresses_;
    asio::io_context context_;
    tcp::acceptor acceptor_{context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::multiset<std::string> commands_;
    std::string error_;
    std::thread thread_;
};

} // namespace

// Who compresses: the load generator offers, the server agrees, or both.
struct Agreement {
    bool offered;
    bool serverWilling;
    bool agreed() const { return offered && serverWilling; }
};
std::ostream& operator<<(std::ostream& out, const Agreement& a)
{
    return out << (a.offered ? "offered" : "not offered") << (a.serverWilling ? ", server willing" : ", server plain");
}

BOOST_DATA_TEST_CASE(load_generator_plays_and_measures_against_a_server,
    data::make({ReadPath::Raw, ReadPath::Beast}) * data::make(std::vector<Agreement>{{true, true}, {true, false}, {false, true}}), path, agreement)
{
    constexpr int kClients = 3;
    ScriptedServer server(kClients, agreement.serverWilling);
    Options options;
    options.port = server.port();
    options.clients = kClients;
    options.readPath = path;
    options.offerDeflate = agreement.offered;
    options.warmupSeconds = 0.2;
    options.durationSeconds = 1;
    options.serverPid = getpid();
    const Summary summary = Bench(options, nullptr).run();

    BOOST_TEST(summary.connected == kClients);
    BOOST_TEST(summary.deflateClients == (agreement.agreed() ? kClients : 0));
    BOOST_TEST(summary.failedToConnect == 0u);
    BOOST_TEST(summary.disconnected == 0u);
    // The death notices came in the handshake's own bytes.
    BOOST_TEST(summary.deaths == kClients);
    BOOST_TEST(summary.updatesPerSecondMin > 0);
    BOOST_TEST(summary.gapCount > 0u);
    BOOST_TEST(summary.gapP50Ms > 0);
    BOOST_TEST(summary.bytesTotal > 0u);
    BOOST_TEST(summary.serverCpuShare.has_value());
    BOOST_TEST(summary.serverRssSamplesKib.size() >= 2u);

    // Nearly all bytes in the window are world updates, counted as they were on the wire:
    // a compressed update is a fiftieth of a plain one.
    const double bytesPerUpdate = summary.bytesPerPlayerPerSecond / summary.updatesPerSecondMedian;
    const double frameSize = static_cast<double>(ScriptedServer::updateFrameSize(agreement.agreed()));
    BOOST_TEST(bytesPerUpdate > 0.8 * frameSize);
    BOOST_TEST(bytesPerUpdate < 1.2 * frameSize);

    const auto commands = server.commands();
    BOOST_TEST(server.error() == "");
    BOOST_TEST(commands.count("spacedown") >= static_cast<std::size_t>(kClients));
    for (const auto& command : commands)
        BOOST_TEST((std::set<std::string>{"spacedown", "leftdown", "leftup", "rightdown", "rightup"}.contains(command)), command);
}
