// Boost.Test checks for the limit server's pieces: the accept key, handshake negotiation over a
// table of offers, and frame length encoding at each size boundary. They also cover recording
// parsing with its looping and compression, refusal of broken recordings, and that both send paths
// return -EAGAIN at once for a full socket. Helpers build length-prefixed recordings, undo
// deflateAlone and form a handshake request with a fixed key.
#define BOOST_TEST_MODULE grellow_limit
#include <boost/test/included/unit_test.hpp>
#include <boost/test/data/test_case.hpp>

#include <cerrno>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include "frames.hpp"
#include "handshake.hpp"
#include "recorded_steps.hpp"
#include "sends.hpp"

using namespace limit;
namespace data = boost::unit_test::data;

namespace {

// Writes the 4-byte little-endian length that RecordedSteps::parse reads, then the message.
std::string lengthPrefixed(const std::string& message)
{
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((message.size() >> shift) & 0xff);
    return bytes + message;
}

// Puts back the four flush bytes that deflateAlone removes, then inflates the raw DEFLATE into a 1
// MiB buffer, which is enough for the test's messages.
std::string inflateAlone(std::string_view payload)
{
    z_stream stream{};
    inflateInit2(&stream, -15);
    std::string input = std::string(payload) + std::string("\x00\x00\xff\xff", 4);
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    inflate(&stream, Z_SYNC_FLUSH);
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return out;
}

// Ends with a blank line, like the head readFrom collects; each line in extraLines must end in
// CRLF.
std::string request(const std::string& extraLines)
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" + extraLines + "\r\n";
}

// One row holds the extra header lines and whether deflate and the subprotocol should be agreed
// to.
struct Negotiation {
    const char* lines;
    bool deflate;
    bool subprotocol;
};
std::ostream& operator<<(std::ostream& out, const Negotiation& n) { return out << n.lines; }

// The rows cover a plain upgrade and deflate with parameters. They also cover a lower-case header
// name with deflate as the second item, a near-miss extension name, the subprotocol as the second
// of two, a different protocol version, and both offers at once.
const Negotiation negotiations[] = {
    {"", false, false},
    {"Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n", true, false},
    {"sec-websocket-extensions: x-webkit-deflate-frame, permessage-deflate\r\n", true, false},
    {"Sec-WebSocket-Extensions: permessage-deflated\r\n", false, false},
    {"Sec-WebSocket-Protocol: chat, grellow.v1\r\n", false, true},
    {"Sec-WebSocket-Protocol: grellow.v2\r\n", false, false},
    {"Sec-WebSocket-Protocol: grellow.v1\r\nSec-WebSocket-Extensions: permessage-deflate\r\n", true, true},
};

} // namespace

BOOST_AUTO_TEST_CASE(accept_key_is_the_rfc_example)
{
    BOOST_TEST(acceptKey("dGhlIHNhbXBsZSBub25jZQ==") == "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

BOOST_DATA_TEST_CASE(handshake_agrees_to_what_is_offered, data::make(negotiations), n)
{
    const auto answer = answerHandshake(request(n.lines));
    BOOST_REQUIRE(answer);
    BOOST_TEST(answer->response.starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
    BOOST_TEST(answer->response.ends_with("\r\n\r\n"));
    BOOST_TEST(answer->response.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n") != std::string::npos);
    BOOST_TEST(answer->deflate == n.deflate);
    BOOST_TEST((answer->response.find("permessage-deflate; server_no_context_takeover\r\n") != std::string::npos) == n.deflate);
    BOOST_TEST((answer->response.find("Sec-WebSocket-Protocol: grellow.v1\r\n") != std::string::npos) == n.subprotocol);
}

BOOST_AUTO_TEST_CASE(handshake_without_key_is_refused)
{
    BOOST_TEST(!answerHandshake("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
}

// The length field changes form at 126 and at 65536 bytes.
BOOST_DATA_TEST_CASE(frame_header_carries_the_length, data::make({0, 125, 126, 65535, 65536}), size)
{
    const std::string payload(static_cast<std::size_t>(size), 'x');
    const std::string frame = binaryFrame(payload, Payload::Deflated);
    // Header sizes are 2 bytes below 126, 4 up to 65535 and 10 beyond. Deflated sets RSV1, hence
    // the first byte 0xc2.
    const std::size_t header = size < 126 ? 2 : size <= 65535 ? 4 : 10;
    BOOST_REQUIRE(frame.size() == header + payload.size());
    BOOST_TEST(static_cast<unsigned char>(frame[0]) == 0xc2);
    // The extended length is read big-endian from the bytes after the second.
    std::uint64_t length = static_cast<unsigned char>(frame[1]);
    if (header > 2) {
        length = 0;
        for (std::size_t i = 2; i < header; ++i)
            length = (length << 8) | static_cast<unsigned char>(frame[i]);
    }
    BOOST_TEST(length == payload.size());
    BOOST_TEST(frame.substr(header) == payload);
}

BOOST_AUTO_TEST_CASE(recorded_steps_play_in_a_loop_compressed_when_large_enough)
{
    // small is under 64 bytes, so its compressed frame is the plain one; large is 313 bytes of
    // repetitive text and does compress.
    const std::string small = "\x03\x01\x02";
    const std::string large = "\x03" + std::string(300, 'a') + "trail points";
    std::string error;
    const auto steps = RecordedSteps::parse(lengthPrefixed(small) + lengthPrefixed(large), error);
    BOOST_REQUIRE(steps.size() == 2u);
    BOOST_TEST(steps.frame(0, true) == binaryFrame(small, Payload::Plain));
    // Ticks 2 and 3 wrap round to the first and second message.
    BOOST_TEST(steps.frame(2, false) == binaryFrame(small, Payload::Plain));
    BOOST_TEST(steps.frame(3, false) == binaryFrame(large, Payload::Plain));
    const std::string& compressed = steps.frame(1, true);
    BOOST_TEST(static_cast<unsigned char>(compressed[0]) == 0xc2);
    BOOST_TEST(compressed.size() < large.size());
    // Skips a 2-byte header, which holds as long as the compressed payload is under 126 bytes.
    BOOST_TEST(inflateAlone(std::string_view(compressed).substr(2)) == large);
}

struct BadRecording {
    std::string bytes;
    const char* error;
};
std::ostream& operator<<(std::ostream& out, const BadRecording& r) { return out << r.error; }

// The rows are: no bytes, three bytes where a 4-byte length is due, a length running past the
// bytes that follow, and a zero length. Each must give an empty set and its own message.
BOOST_DATA_TEST_CASE(broken_recordings_are_refused, data::make(std::vector<BadRecording>{
    {"", "the recording holds no message"},
    {std::string("\x05\x00\x00", 3), "the recording ends inside a length"},
    {std::string("\x05\x00\x00\x00\x03\x01", 6), "the recording ends inside a message"},
    {std::string("\x00\x00\x00\x00", 4), "the recording holds an empty message"},
}), recording)
{
    std::string error;
    BOOST_TEST(RecordedSteps::parse(recording.bytes, error).empty());
    BOOST_TEST(error == recording.error);
}

// A client that stops reading must cost a send its room, never a wait: both paths come back
// with -EAGAIN once the socket is full, and the other client's bytes still go through.
BOOST_DATA_TEST_CASE(a_full_socket_answers_at_once, data::make({false, true}), uring)
{
    std::string error;
    const auto path = uring ? oneSubmission(error) : eachOnItsOwn();
    BOOST_REQUIRE_MESSAGE(path, error);
    int stalled[2];
    int reading[2];
    BOOST_REQUIRE(::socketpair(AF_UNIX, SOCK_STREAM, 0, stalled) == 0);
    BOOST_REQUIRE(::socketpair(AF_UNIX, SOCK_STREAM, 0, reading) == 0);
    // Each round offers 64 KiB to both sockets; at most 200 rounds bound the test while the unread
    // socket fills.
    const std::string bytes(64 << 10, 's');
    long lastStalled = 0;
    for (int round = 0; round < 200 && lastStalled != -EAGAIN; ++round) {
        std::vector<Send> sends{{stalled[0], &bytes, 0}, {reading[0], &bytes, 0}};
        path->sendAll(sends);
        lastStalled = sends[0].result;
        // MSG_WAITALL drains all the bytes the reading socket took, so it never fills and must
        // always accept more.
        BOOST_REQUIRE(sends[1].result > 0);
        std::string drained(static_cast<std::size_t>(sends[1].result), '\0');
        BOOST_REQUIRE(::recv(reading[1], drained.data(), drained.size(), MSG_WAITALL) == sends[1].result);
    }
    BOOST_TEST(lastStalled == -EAGAIN);
    for (const int fd : {stalled[0], stalled[1], reading[0], reading[1]})
        ::close(fd);
}
