// Tests for the load generator's parts. The frame reader gets byte streams built with frames.hpp,
// both plain and permessage-deflate compressed, and must turn them back into messages or reject
// them. Recorder is the listener that captures what the reader reports, and drain feeds it the way
// the client's socket loop does. Data cases cross each stream with several chunk sizes; a chunk of
// 1 splits every header and payload at each byte. Further tests check handshake answer parsing,
// prefix classification, gap percentiles, option parsing, the /proc readers and the step file's
// layout.
#define BOOST_TEST_MODULE grellow_loadgen
#include <boost/test/included/unit_test.hpp>
#include <boost/test/data/test_case.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "frame_reader.hpp"
#include "frames.hpp"
#include "gap_histogram.hpp"
#include "message_kind.hpp"
#include "options.hpp"
#include "proc_stats.hpp"
#include "server_compression.hpp"
#include "step_recorder.hpp"

using namespace loadgen;
using namespace loadgen::testing;
namespace data = boost::unit_test::data;

namespace {

// The letters cycle with the text's length, so a payload's bytes depend on where they fall. The
// loop stops 3 bytes short so that "]})" brings the text to exactly size; for 200000 it stops at
// 199997. If size is shorter than the opening object, the loop never runs and substr cuts the text
// down to size.
std::string worldUpdate(std::size_t size)
{
    std::string text = "({players: [{id:1,pos:[123.45,-0.5],alive:true,color:'#ff0000',score:2}], newTrails: [";
    while (text.size() + 3 < size)
        text += static_cast<char>('a' + text.size() % 26);
    text += "]})";
    return text.substr(0, size);
}

// Keeps each onMessage call as a pair of prefix and full size, with isWhole in the parallel vector
// whole at the same index. It also counts closes and keeps the text of the last protocol error,
// which stays empty while none is reported.
struct Recorder final : FrameReader::Listener {
    std::vector<std::pair<std::string, std::uint64_t>> messages;
    std::vector<bool> whole;
    int closes = 0;
    std::string error;
    void onMessage(std::string_view prefix, std::uint64_t size, bool isWhole) override
    {
        messages.emplace_back(prefix, size);
        whole.push_back(isWhole);
    }
    void onClose() override { ++closes; }
    void onProtocolError(const char* what) override { error = what; }
};

// Feeds a byte stream the way the client's drain loop reads a socket: chunks of at most
// `chunk` bytes, except that skippable payload is dropped unread.
void drain(FrameReader& reader, const std::string& stream, std::size_t chunk)
{
    // Each step either drops bytes with skip or copies them in with feed, never both. The loop
    // ends at a close or an error, so the bytes after it are never handed over.
    std::size_t at = 0;
    while (at < stream.size() && !reader.stopped()) {
        const std::size_t left = stream.size() - at;
        if (const auto skippable = reader.skippable(); skippable > 0) {
            // The limit of skippable, chunk and left keeps a skip within one chunk and within the
            // stream's end.
            const auto n = std::min<std::size_t>({static_cast<std::size_t>(skippable), chunk, left});
            reader.skip(n);
            at += n;
        } else {
            const auto n = std::min(chunk, left);
            reader.feed(stream.data() + at, n);
            at += n;
        }
    }
}

// label is all that operator<< prints, so it names the data case in Boost.Test output.
struct StreamCase {
    const char* label;
    std::string stream;
    std::vector<std::string> messages; // as the server meant them
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c) { return out << c.label; }

std::vector<StreamCase> streamCases()
{
    // Both sizes are above 0xFFFF, so frame() gives these messages the 8-byte length field.
    const std::string big = worldUpdate(200'000);
    const std::string medium = worldUpdate(70'000);
    const std::string notice = "({serverMessage:'Press space to restart',deathByWall:true})";
    return {
        {"empty and tiny messages", frame(1, true, "") + frame(1, true, "({playerDisconnected:7})"), {"", "({playerDisconnected:7})"}},
        {"length at the 7-bit limits", frame(1, true, std::string(125, 'x')) + frame(1, true, std::string(126, 'y')), {std::string(125, 'x'), std::string(126, 'y')}},
        {"16-bit and 64-bit lengths", frame(1, true, medium) + frame(1, true, big), {medium, big}},
        {"notice between world updates", frame(1, true, medium) + frame(1, true, notice) + frame(1, true, medium), {medium, notice, medium}},
        {"fragmented message with a ping inside",
            frame(1, false, big.substr(0, 50)) + frame(9, true, "hi") + frame(0, false, big.substr(50, 100'000)) + frame(0, true, big.substr(100'050)),
            {big}},
    };
}

} // namespace

// Five streams times five chunk sizes gives 25 runs. Each reported prefix must equal the message's
// first kPrefixCapacity bytes, each size must be the full length, and whole is true exactly when
// the message fits in the prefix.
BOOST_DATA_TEST_CASE(frame_reader_reassembles_every_message, data::make(streamCases()) * data::make({1, 7, 100, 4096, 1 << 20}), c, chunk)
{
    Recorder recorder;
    FrameReader reader(recorder);
    drain(reader, c.stream, static_cast<std::size_t>(chunk));

    BOOST_TEST(recorder.error == "");
    BOOST_REQUIRE_EQUAL(recorder.messages.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        BOOST_TEST(recorder.messages[i].first == c.messages[i].substr(0, FrameReader::kPrefixCapacity));
        BOOST_TEST(recorder.messages[i].second == c.messages[i].size());
        BOOST_TEST(recorder.whole[i] == (c.messages[i].size() <= FrameReader::kPrefixCapacity));
    }
}

BOOST_AUTO_TEST_CASE(frame_reader_never_offers_to_skip_what_classification_needs)
{
    Recorder recorder;
    FrameReader reader(recorder);
    // The payload's 10000 bytes fit the 16-bit length form, so the header is 4 bytes.
    const std::string stream = frame(1, true, worldUpdate(10'000));
    reader.feed(stream.data(), 40);
    // After 40 bytes, only 36 payload bytes have arrived, and the reader must still take them in
    // to classify the message.
    BOOST_TEST(reader.skippable() == 0u);
    reader.feed(stream.data() + 40, 100);
    // After 140 bytes, the test expects every remaining byte to be skippable, which means the
    // reader has all it needs from the first 136 payload bytes.
    BOOST_TEST(reader.skippable() == stream.size() - 140);
}

struct BadStream {
    const char* label;
    std::string stream;
};
std::ostream& operator<<(std::ostream& out, const BadStream& c) { return out << c.label; }

BOOST_DATA_TEST_CASE(frame_reader_rejects_what_a_server_must_not_send,
    data::make(std::vector<BadStream>{
        {"masked frame", frame(1, true, "abc", true)},
        {"reserved bit", std::string("\xC1\x01x", 3)},
        {"continuation without a message", frame(0, true, "abc")},
        {"new message inside a fragmented one", frame(1, false, "ab") + frame(1, true, "cd")},
        {"fragmented ping", frame(9, false, "x")},
        {"oversized close", frame(8, true, std::string(126, 'c'))},
        {"unknown opcode", frame(3, true, "x")},
    }),
    c)
{
    Recorder recorder;
    FrameReader reader(recorder);
    // The valid "after" frame that follows must not be reported, because the reader has to stop at
    // the first bad frame.
    drain(reader, c.stream + frame(1, true, "after"), 4096);
    BOOST_TEST(recorder.error != "");
    BOOST_TEST(reader.stopped());
    BOOST_TEST(recorder.messages.empty());
}

// The close frame and the "two" frame arrive in the same feed call. Only "one" may come out,
// together with exactly one onClose.
BOOST_AUTO_TEST_CASE(frame_reader_stops_at_a_close_frame)
{
    Recorder recorder;
    FrameReader reader(recorder);
    const std::string stream = frame(1, true, "one") + frame(8, true, "\x03\xe8") + frame(1, true, "two");
    reader.feed(stream.data(), stream.size());
    BOOST_TEST(recorder.closes == 1);
    BOOST_REQUIRE_EQUAL(recorder.messages.size(), 1u);
    BOOST_TEST(recorder.messages[0].first == "one");
}

namespace loadgen {
// This lives in namespace loadgen so that Boost.Test finds it by argument-dependent lookup when it
// names the compression data cases.
std::ostream& operator<<(std::ostream& out, ServerCompression c)
{
    return out << (c == ServerCompression::None ? "none" : c == ServerCompression::EachMessageAlone ? "each message alone" : "shared context");
}
} // namespace loadgen

// The same messages as a server compressing under either agreement would send them, some
// left uncompressed (as small messages often are), one compressed message fragmented
// around a ping. Sizes are the payload bytes on the wire.
struct CompressedStream {
    std::string bytes;
    std::vector<std::pair<std::string, std::uint64_t>> messages;
};

// One deflate_stream serves every compressed message. Under EachMessageAlone it is reset before
// each message; under SharedContext its history carries over from message to message. The expected
// size is the compressed payload's length for compressed messages and the text's length for plain
// ones.
CompressedStream compressedStream(ServerCompression compression)
{
    boost::beast::zlib::deflate_stream deflate;
    CompressedStream stream;
    const auto add = [&](const std::string& text, bool compress) {
        if (!compress) {
            stream.bytes += frame(1, true, text);
            stream.messages.emplace_back(text, text.size());
            return;
        }
        if (compression == ServerCompression::EachMessageAlone)
            deflate.reset();
        const std::string payload = deflateMessage(deflate, text);
        // compressed sets RSV1, the bit that marks a compressed message.
        stream.bytes += frame(1, true, payload, false, true);
        stream.messages.emplace_back(text, payload.size());
    };
    const std::string update = worldUpdate(70'000);
    add("({clientPlayerId:3})", false);
    add(worldUpdate(300'000), true);
    add(update, true);
    add(update, true); // under a shared context, little more than a reference to the last
    add("({serverMessage:'Press space to restart',deathByWall:true})", true);
    add("({playerDisconnected:7})", false);

    const std::string fragmented = worldUpdate(5'000);
    if (compression == ServerCompression::EachMessageAlone)
        deflate.reset();
    const std::string payload = deflateMessage(deflate, fragmented);
    const std::size_t half = payload.size() / 2;
    // Only the first fragment carries RSV1. The continuation is built without it, and the ping
    // sits between the two halves.
    stream.bytes += frame(1, false, payload.substr(0, half), false, true) + frame(9, true, "hi") + frame(0, true, payload.substr(half));
    stream.messages.emplace_back(fragmented, payload.size());
    return stream;
}

// Kept whole, the messages of a stream are the same for every reader of it: the second reader
// of the same bytes is given what the first inflated.
BOOST_DATA_TEST_CASE(frame_reader_reads_compressed_messages,
    data::make({ServerCompression::EachMessageAlone, ServerCompression::SharedContext}) * data::make({1, 100, 4096, 1 << 20})
        * data::make({FrameReader::kPrefixCapacity, std::size_t(1) << 20}),
    compression, chunk, kept)
{
    // Two compressions, four chunk sizes and two kept values give 16 runs. With kept at 1 MiB,
    // even the 300000-byte update comes out whole.
    const CompressedStream stream = compressedStream(compression);
    for (int reading = 0; reading < 2; ++reading) {
        Recorder recorder;
        FrameReader reader(recorder);
        reader.setCompression(compression);
        reader.setKeptBytes(kept);
        drain(reader, stream.bytes, static_cast<std::size_t>(chunk));

        BOOST_TEST(recorder.error == "");
        BOOST_REQUIRE_EQUAL(recorder.messages.size(), stream.messages.size());
        for (std::size_t i = 0; i < stream.messages.size(); ++i) {
            // The prefix is compared with the inflated text, cut to kept bytes, not with the
            // compressed payload.
            BOOST_TEST(recorder.messages[i].first == stream.messages[i].first.substr(0, kept));
            BOOST_TEST(recorder.messages[i].second == stream.messages[i].second);
            // whole depends on the inflated length, not on the size on the wire.
            BOOST_TEST(recorder.whole[i] == (stream.messages[i].first.size() <= kept));
        }
    }
}

BOOST_AUTO_TEST_CASE(frame_reader_skips_the_rest_of_a_compressed_message_only_when_it_stands_alone)
{
    boost::beast::zlib::deflate_stream deflate;
    // Random letters compress poorly, so the payload is long past what the prefix needs.
    std::minstd_rand random(7);
    // The random generator has a fixed seed of 7, so the same text is built on every run.
    std::string text = "({players: [";
    while (text.size() < 20'000)
        text += static_cast<char>('a' + random() % 26);
    const std::string stream = frame(1, true, deflateMessage(deflate, text), false, true);

    for (const auto compression : {ServerCompression::EachMessageAlone, ServerCompression::SharedContext}) {
        Recorder recorder;
        FrameReader reader(recorder);
        reader.setCompression(compression);
        // Under EachMessageAlone, the rest of the message can be dropped once the prefix is read.
        // Under a shared context, the test expects nothing to be skippable, because later messages
        // may refer back to this one's bytes.
        reader.feed(stream.data(), 1000);
        BOOST_TEST((reader.skippable() > 0) == (compression == ServerCompression::EachMessageAlone), compression);
    }
}

BOOST_DATA_TEST_CASE(frame_reader_rejects_bad_compressed_frames,
    data::make(std::vector<BadStream>{
        {"RSV1 on a continuation", frame(1, false, "ab") + frame(0, true, "cd", false, true)},
        {"RSV1 on a ping", frame(9, true, "x", false, true)},
        {"RSV2", std::string("\xA1\x01x", 3)},
        {"not DEFLATE", frame(1, true, std::string("\xff\xff\xff\xff\xff", 5), false, true)},
    }),
    c)
{
    // Each bad stream is run under both kept settings. Each time an error must be reported and no
    // message, not even the valid frame that follows.
    for (const std::size_t kept : {FrameReader::kPrefixCapacity, std::size_t(1) << 20}) {
        Recorder recorder;
        FrameReader reader(recorder);
        reader.setCompression(ServerCompression::EachMessageAlone);
        reader.setKeptBytes(kept);
        drain(reader, c.stream + frame(1, true, "after"), 4096);
        BOOST_TEST(recorder.error != "");
        BOOST_TEST(recorder.messages.empty());
    }
}

struct AnswerCase {
    std::string answer;
    ServerCompression expected;
};
std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.answer; }

BOOST_DATA_TEST_CASE(server_compression_reads_the_handshake_answer,
    data::make(std::vector<AnswerCase>{
        {"", ServerCompression::None},
        {"x-webkit-deflate-frame", ServerCompression::None},
        {"permessage-deflate", ServerCompression::SharedContext},
        {"permessage-deflate; client_max_window_bits=15", ServerCompression::SharedContext},
        {"permessage-deflate; server_no_context_takeover", ServerCompression::EachMessageAlone},
        {"permessage-deflate; client_no_context_takeover; server_no_context_takeover", ServerCompression::EachMessageAlone},
        {"Permessage-Deflate;Server_No_Context_Takeover", ServerCompression::EachMessageAlone},
        {"permessage-deflate; client_max_window_bits=10; server_no_context_takeover", ServerCompression::EachMessageAlone},
    }),
    c)
{
    BOOST_TEST((serverCompression(c.answer) == c.expected), c.answer);
}

struct KindCase {
    std::string message;
    MessageKind kind;
};
std::ostream& operator<<(std::ostream& out, const KindCase& c) { return out << c.message; }

BOOST_DATA_TEST_CASE(classify_tells_the_messages_a_player_reacts_to,
    data::make(std::vector<KindCase>{
        {"({players: [{id:1,pos:[123.45,-0.5],alive:true,color:'#ff0000',score:2}], newTrails: []})", MessageKind::WorldUpdate},
        {"({players: [], newTrails: []})", MessageKind::WorldUpdate},
        {"({serverMessage:'Press space to restart',deathByWall:true})", MessageKind::DeathNotice},
        {"({serverMessage:'Press space to restart',deathBySheep:true})", MessageKind::DeathNotice},
        {"({serverMessage:'Steer with left and right arrows'})", MessageKind::RespawnNotice},
        {"({serverMessage:'Press space to restart'})", MessageKind::Other},
        {"({clientPlayerId:7})", MessageKind::Other},
        {"({newTrails: [{id:1,points:[[1,2]]}]})", MessageKind::Other},
        {"({playerDisconnected:7})", MessageKind::Other},
        {"({newTrails: 'deathBy players:'})", MessageKind::Other},
    }),
    c)
{
    // classify is given only the first kPrefixCapacity bytes, which is as much as the reader
    // delivers.
    BOOST_TEST((classify(c.message.substr(0, FrameReader::kPrefixCapacity)) == c.kind));
}

BOOST_AUTO_TEST_CASE(gap_histogram_percentiles_are_within_one_bin)
{
    GapHistogram gaps;
    // An empty histogram reports 0 for any percentile.
    BOOST_TEST(gaps.percentileMicros(0.99) == 0);
    // 1 ms .. 1000 ms, one each: p50 is 500 ms, p99 990 ms.
    for (int ms = 1; ms <= 1000; ++ms)
        gaps.add(ms * 1000 + 3);
    // Each gap is ms*1000+3 microseconds, so the 500th gap is 500003 and the 990th is 990003.
    // Percentiles can be off by up to one bin, kBinMicros.
    BOOST_TEST(gaps.count() == 1000u);
    BOOST_TEST(std::abs(gaps.percentileMicros(0.50) - 500'003) <= GapHistogram::kBinMicros);
    BOOST_TEST(std::abs(gaps.percentileMicros(0.99) - 990'003) <= GapHistogram::kBinMicros);
    // The 100th percentile is the exact largest gap, not a bin's value.
    BOOST_TEST(gaps.percentileMicros(1.0) == 1'000'003);
}

BOOST_AUTO_TEST_CASE(gap_histogram_keeps_gaps_beyond_its_range)
{
    GapHistogram gaps;
    gaps.add(29'000);
    // 7 s is kept as an exact maximum. With only two gaps, p99 falls on it and is reported
    // exactly.
    gaps.add(7'000'000);
    BOOST_TEST(gaps.maxMicros() == 7'000'000);
    BOOST_TEST(std::abs(gaps.percentileMicros(0.5) - 29'000) <= GapHistogram::kBinMicros);
    BOOST_TEST(gaps.percentileMicros(0.99) == 7'000'000);
}

BOOST_AUTO_TEST_CASE(options_parse_and_reject)
{
    std::string message;
    const auto parsed = parseOptions({"-n", "300", "--duration=12.5", "--reader", "beast", "--no-deflate", "--server-pid", "42"}, message);
    BOOST_REQUIRE(parsed);
    BOOST_TEST(parsed->clients == 300);
    BOOST_TEST(parsed->durationSeconds == 12.5);
    BOOST_TEST((parsed->readPath == ReadPath::Beast));
    BOOST_TEST(parsed->serverPid == 42);
    // No port was given, so the default 10001 applies. An empty argument list still offers
    // deflate.
    BOOST_TEST(parsed->port == 10001);
    BOOST_TEST(!parsed->offerDeflate);
    BOOST_TEST(parseOptions({}, message)->offerDeflate);

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"-n", "0"}, {"--port", "70000"}, {"--reader", "fast"}, {"--duration"}, {"--bogus", "1"}, {"--warmup=-1"},
             {"--record", "steps.bin"}}) {
        // Each bad argument list gives no options and a message that contains the usage text.
        BOOST_TEST(!parseOptions(bad, message), bad.front());
        BOOST_TEST(message.find("usage") != std::string::npos);
    }
}

BOOST_AUTO_TEST_CASE(proc_stats_read_a_live_process_and_not_a_missing_one)
{
    BOOST_TEST(processCpuSeconds(getpid()).has_value());
    BOOST_TEST(processRssKib(getpid()).value_or(0) > 0);
    // No process has this pid, so both readers return empty instead of a value.
    BOOST_TEST(!processCpuSeconds(999'999'999).has_value());
    BOOST_TEST(!processRssKib(999'999'999).has_value());
}

// The stand-in broadcasters read this file: a 32-bit little-endian length before each step,
// and only the first client's steps, however many clients offer theirs.
BOOST_AUTO_TEST_CASE(step_recorder_writes_one_clients_steps_length_first)
{
    const std::string path = "step_recorder_test.bin";
    {
        StepRecorder recorder(path);
        BOOST_REQUIRE(recorder.ready());
        const int first = 0;
        const int second = 0;
        // Clients are told apart by address: first and second are distinct objects even though
        // they hold the same value. Only the pointer given first has its steps written.
        recorder.take(&first, std::string("\x03\x01", 2));
        recorder.take(&second, "other");
        recorder.take(&first, std::string(300, 'x'));
    }
    std::ifstream file(path, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The step of 2 bytes is preceded by 02 00 00 00, and the step of 300 bytes by 2C 01 00 00,
    // since 300 is 0x012C. The "other" step from the second client is absent.
    BOOST_TEST(written == std::string("\x02\x00\x00\x00\x03\x01\x2c\x01\x00\x00", 10) + std::string(300, 'x'));
    // The file is removed so that later runs start with no file.
    std::remove(path.c_str());
}
