/*
 * Each case feeds bytes or header text straight into the layer's functions and checks what comes
 * back: `frame` and `frameHeader` build server frames, `FrameReader::next` parses client bytes
 * from an offset it advances only on success, `answerOpeningHandshake` turns a request head into
 * an `Agreement`, and `Deflater`/`Inflater` carry messages across calls. The data-driven cases
 * pair a `_data` table with a checking slot, so each row runs the same assertions. No sockets or
 * event loop are involved.
 */
#include "websocket/deflate.h"
#include "websocket/framereader.h"
#include "websocket/frames.h"
#include "websocket/handshake.h"

#include <QTest>

using namespace websocket;

// Registering the enum lets it serve as a `QTest` column type for `addColumn` and `QFETCH`.
Q_DECLARE_METATYPE(FrameReader::Result)

// The server's own WebSocket layer: framing, the reading of client frames, the opening handshake
// with its extension offers, and permessage-deflate.
class FramesTest : public QObject {
    Q_OBJECT

private slots:
    void lengthEncodings_data();
    void lengthEncodings();
    void readsClientFrames_data();
    void readsClientFrames();
    void readsFramesOneAfterAnother();
    void handshake_data();
    void handshake();
    void deflateRoundTrip();
    void inflatesTheStandardsExample();
    void refusesBombsAndGarbage();
};

namespace {

// Builds one masked client frame from a given first byte; the length must fit the 7-bit field, so
// payloads above 125 bytes cannot be built here. Each payload byte is XORed with the fixed key at
// index mod 4, so "leftdown" gives 2 + 4 + 8 = 14 bytes.
QByteArray masked(quint8 first, const QByteArray& payload) {
    const QByteArray mask = QByteArray::fromHex("37fa213d");
    QByteArray bytes;
    bytes += char(first);
    bytes += char(0x80 | payload.size());
    bytes += mask;
    for (qsizetype i = 0; i < payload.size(); ++i)
        bytes += char(payload[i] ^ mask[i % 4]);
    return bytes;
}

// The head lacks its closing blank line, so callers append any extra headers and then "\r\n".
const QByteArray upgradeHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                               "Connection: keep-alive, Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\n";

} // namespace

void FramesTest::lengthEncodings_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("header");
    // The first byte 0x81 is FIN plus the text opcode. Lengths up to 125 sit in the second byte;
    // 126 to 65535 use the marker 0x7e and a 16-bit big-endian length; 65536 needs the marker 0x7f
    // and a 64-bit length.
    QTest::newRow("empty") << 0 << QByteArray::fromHex("8100");
    QTest::newRow("125") << 125 << QByteArray::fromHex("817d");
    QTest::newRow("126") << 126 << QByteArray::fromHex("817e007e");
    QTest::newRow("65535") << 65535 << QByteArray::fromHex("817effff");
    QTest::newRow("65536") << 65536 << QByteArray::fromHex("817f0000000000010000");
}

void FramesTest::lengthEncodings() {
    QFETCH(int, length);
    QFETCH(QByteArray, header);
    const QByteArray payload(length, 'p');
    QCOMPARE(frame(Opcode::Text, payload), header + payload);
    // A compressed message sets RSV1 and nothing else.
    QCOMPARE(frameHeader(Opcode::Text, quint64(length), Compression::Deflated),
             QByteArray(1, char(0xc1)) + header.mid(1));
}

void FramesTest::readsClientFrames_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<FrameReader::Result>("result");
    using R = FrameReader::Result;
    const QByteArray text = masked(0x81, "leftdown");
    QTest::newRow("text") << text << R::Complete;
    // Seven bytes are the 2 header bytes, the 4 mask bytes and one payload byte, so the frame
    // cannot be finished yet.
    QTest::newRow("half a frame") << text.left(7) << R::Incomplete;
    QTest::newRow("one byte") << text.left(1) << R::Incomplete;
    // The second byte 0x02 has the mask bit clear, which a client frame must set.
    QTest::newRow("unmasked") << QByteArray::fromHex("81026869") << R::Unmasked;
    // The 16-bit length 0x1001 is 4097, one past the reader's limit of 4096, so it is refused from
    // the header before any payload arrives.
    QTest::newRow("over the limit, judged by the header") << QByteArray::fromHex("81fe1001")
                                                          << R::TooLarge;
    QTest::newRow("64-bit length") << QByteArray::fromHex("81ff7fffffffffffffff") << R::TooLarge;
    // A 64-bit length with its top bit set counts as malformed rather than too large.
    QTest::newRow("64-bit length, top bit set")
        << QByteArray::fromHex("81ff8000000000000001") << R::Malformed;
    // 0xa1 sets RSV2, 0x83 carries the reserved opcode 3, 0x09 is a ping without FIN, and
    // 0x89fe007e declares a ping of 126 bytes, over the 125 allowed for control frames.
    QTest::newRow("reserved bit") << masked(0xa1, "x") << R::Malformed;
    QTest::newRow("unknown opcode") << masked(0x83, "x") << R::Malformed;
    QTest::newRow("fragmented ping") << masked(0x09, "x") << R::Malformed;
    QTest::newRow("long ping") << QByteArray::fromHex("89fe007e") << R::Malformed;
}

void FramesTest::readsClientFrames() {
    QFETCH(QByteArray, bytes);
    QFETCH(FrameReader::Result, result);
    const FrameReader reader(4096);
    qsizetype offset = 0;
    Frame frame;
    QCOMPARE(reader.next(bytes, offset, frame), result);
    // A result other than Complete must leave the offset at 0, so nothing is consumed.
    if (result == FrameReader::Result::Complete) {
        QCOMPARE(frame.payload, QByteArray("leftdown"));
        QCOMPARE(offset, bytes.size());
    } else {
        QCOMPARE(offset, 0);
    }
}

void FramesTest::readsFramesOneAfterAnother() {
    // A non-final text frame, its final continuation and an empty final pong. The reader keeps
    // advancing the shared offset, and a fourth call at the end of the buffer reports Incomplete.
    const QByteArray bytes = masked(0x01, "left") + masked(0x80, "down") + masked(0x8a, "");
    const FrameReader reader(4096);
    qsizetype offset = 0;
    Frame frame;
    QCOMPARE(reader.next(bytes, offset, frame), FrameReader::Result::Complete);
    QVERIFY(!frame.final);
    QCOMPARE(frame.opcode, Opcode::Text);
    QCOMPARE(reader.next(bytes, offset, frame), FrameReader::Result::Complete);
    QVERIFY(frame.final);
    QCOMPARE(frame.opcode, Opcode::Continuation);
    QCOMPARE(frame.payload, QByteArray("down"));
    QCOMPARE(reader.next(bytes, offset, frame), FrameReader::Result::Complete);
    QCOMPARE(frame.opcode, Opcode::Pong);
    QCOMPARE(reader.next(bytes, offset, frame), FrameReader::Result::Incomplete);
}

void FramesTest::handshake_data() {
    QTest::addColumn<QByteArray>("extraHeaders");
    QTest::addColumn<bool>("offerDeflate");
    QTest::addColumn<QByteArray>("agreedExtension"); // empty: none
    // Every accepted offer is answered with server_no_context_takeover. Rows that keep the
    // client's context add nothing more.
    const QByteArray plain = "permessage-deflate; server_no_context_takeover";
    QTest::newRow("no offer") << QByteArray() << true << QByteArray();
    QTest::newRow("browser offer")
        << QByteArray("Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n")
        << true << plain;
    QTest::newRow("compression switched off")
        << QByteArray("Sec-WebSocket-Extensions: permessage-deflate\r\n") << false << QByteArray();
    QTest::newRow("client drops its context")
        << QByteArray("Sec-WebSocket-Extensions: permessage-deflate; client_no_context_takeover\r\n")
        << true << plain + "; client_no_context_takeover";
    // One offer in a comma-separated list can be declined while the next one is taken.
    QTest::newRow("small server window declined, next offer taken")
        << QByteArray("Sec-WebSocket-Extensions: permessage-deflate; server_max_window_bits=10, "
                      "permessage-deflate\r\n")
        << true << plain;
    // An unknown parameter declines its offer, and with no other offer there is no extension at
    // all.
    QTest::newRow("unknown parameter declined")
        << QByteArray("Sec-WebSocket-Extensions: permessage-deflate; x=1\r\n") << true << QByteArray();
    // Repeated extension header lines are read together. The unknown first extension is skipped.
    QTest::newRow("offer on a second line")
        << QByteArray("Sec-WebSocket-Extensions: x-webkit-deflate-frame\r\n"
                      "Sec-WebSocket-Extensions: permessage-deflate\r\n")
        << true << plain;
}

void FramesTest::handshake() {
    QFETCH(QByteArray, extraHeaders);
    QFETCH(bool, offerDeflate);
    QFETCH(QByteArray, agreedExtension);
    const Agreement agreement =
        answerOpeningHandshake(RequestHead(upgradeHead + extraHeaders + "\r\n"), offerDeflate);
    QVERIFY(agreement.accepted);
    QVERIFY(agreement.response.startsWith("HTTP/1.1 101 Switching Protocols\r\n"));
    // The example key and answer of RFC 6455, section 1.3.
    QVERIFY(agreement.response.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    QCOMPARE(agreement.deflate, !agreedExtension.isEmpty());
    if (agreement.deflate)
        QVERIFY(agreement.response.contains("Sec-WebSocket-Extensions: " + agreedExtension + "\r\n"));
    else
        QVERIFY(!agreement.response.contains("Sec-WebSocket-Extensions"));

    // Both refusals reuse the head with one header spoiled. Version 8 is not accepted, and a
    // request without the key is answered with 400.
    const QByteArray oldVersion = QByteArray(upgradeHead).replace("Version: 13", "Version: 8");
    QVERIFY(!answerOpeningHandshake(RequestHead(oldVersion + "\r\n"), true).accepted);
    const QByteArray noKey = QByteArray(upgradeHead).replace("Sec-WebSocket-Key", "X-Key");
    QVERIFY(answerOpeningHandshake(RequestHead(noKey + "\r\n"), true)
                .response.startsWith("HTTP/1.1 400"));
}

void FramesTest::deflateRoundTrip() {
    Deflater deflater(1);
    Inflater inflater(true);
    const QByteArray update = "({players: [{id:1,pos:[123.45,-0.5],alive:true,color:'#ff0000',"
                              "score:2},{id:2,pos:[123.45,-0.5],alive:true,color:'#ff0000',score:2}]})";
    for (int round = 0; round < 3; ++round) {
        // The same pair handles three messages in a row. Each compressed message must drop the
        // trailing 00 00 ff ff that permessage-deflate removes.
        const QByteArray compressed = deflater.compress(update).value();
        QVERIFY(compressed.size() < update.size());
        QVERIFY(!compressed.endsWith(QByteArray::fromHex("0000ffff")));
        QCOMPARE(inflater.inflate(compressed, 4096).message, update);
    }
}

void FramesTest::inflatesTheStandardsExample() {
    // "Hello" from RFC 7692, section 7.2.3.1, then the same again referring back to it.
    Inflater inflater(true);
    QCOMPARE(inflater.inflate(QByteArray::fromHex("f248cdc9c90700"), 4096).message,
             QByteArray("Hello"));
    // These bytes only decode to "Hello" if the inflater kept the window from the previous call.
    QCOMPARE(inflater.inflate(QByteArray::fromHex("f200110000"), 4096).message,
             QByteArray("Hello"));
}

void FramesTest::refusesBombsAndGarbage() {
    Deflater deflater(9);
    using Result = Inflater::Inflated::Result;
    // A mebibyte of spaces compresses below 4096 bytes, so the limit has to apply to inflated
    // output, not to input size.
    const QByteArray bomb = deflater.compress(QByteArray(1 << 20, ' ')).value();
    QVERIFY(bomb.size() < 4096);
    Inflater inflater(false);
    QCOMPARE(inflater.inflate(bomb, 4096).result, Result::TooLong);
    // Garbage is invalid data, not an oversized message: the two close with different codes.
    QCOMPARE(Inflater(false).inflate(QByteArray::fromHex("ffffffffffff"), 4096).result,
             Result::Corrupt);
    // Exactly at the limit is still a message.
    const Inflater::Inflated atLimit =
        Inflater(false).inflate(deflater.compress(QByteArray(4096, 'a')).value(), 4096);
    // Output exactly equal to the limit, 4096 of 4096, is complete; only output beyond it is
    // TooLong.
    QCOMPARE(atLimit.result, Result::Complete);
    QCOMPARE(atLimit.message.size(), 4096);
}

// The appless main creates no application object, since nothing here needs sockets or an event
// loop.
QTEST_APPLESS_MAIN(FramesTest)
#include "frames_test.moc"
