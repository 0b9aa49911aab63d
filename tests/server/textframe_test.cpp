/*
 * Checks the frame header that textFrame puts before payloads whose lengths lie at each edge of
 * the WebSocket length encodings: seven bits up to 125, two extra bytes from 126 to 65535, and
 * eight extra bytes beyond. Each header starts with 0x81, a final text frame, with no mask.
 */
#include "textframe.h"

#include <QTest>

class TextFrameTest : public QObject {
    Q_OBJECT

private slots:
    void lengthEncodings_data();
    void lengthEncodings();
};

void TextFrameTest::lengthEncodings_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("empty") << 0 << QByteArray::fromHex("8100");
    QTest::newRow("125") << 125 << QByteArray::fromHex("817d");
    // 126 is the first length that needs the 0x7e marker and the two bytes 0x007e.
    QTest::newRow("126") << 126 << QByteArray::fromHex("817e007e");
    QTest::newRow("65535") << 65535 << QByteArray::fromHex("817effff");
    // 65536 is the first length that needs 0x7f and eight bytes: 0x0000000000010000.
    QTest::newRow("65536") << 65536 << QByteArray::fromHex("817f0000000000010000");
}

void TextFrameTest::lengthEncodings() {
    QFETCH(int, length);
    QFETCH(QByteArray, header);
    const QByteArray payload(length, 'p');
    // The payload must follow the header unchanged.
    QCOMPARE(textFrame(payload), header + payload);
}

QTEST_APPLESS_MAIN(TextFrameTest)
#include "textframe_test.moc"
